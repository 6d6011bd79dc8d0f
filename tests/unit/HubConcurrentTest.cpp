#include <gtest/gtest.h>

#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

#include "HubTestSupport.h"
#include "../support/TempDataFolder.h"
#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace fs = std::filesystem;

namespace {
void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Lets the running hub release some samples of the settled state (a bounded wait, not a
// timing test), then stops its thread. Returns how many had been sent before the wait.
size_t releaseSomeThenStop(TestHub& t) {
    const size_t sentBefore = t.mirva2.count();
    for (int waited = 0; waited < 20000 && t.mirva2.count() < sentBefore + 20; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    t.hub.stopThread();
    t.hub.waitForThread(false);
    return sentBefore;
}
}  // namespace

// The real hub thread samples at rate 1000 while a GUI-like thread edits the camera list,
// reloads the lens maps, changes rate, delay and map choices, and a device thread writes raw
// values. Run under ThreadSanitizer this shows every shared datum guarded.
TEST(HubConcurrent, SamplingWhileTheGuiEditsAndDevicesWrite) {
    TempDataFolder data("hub-concurrent");
    ASSERT_TRUE(data.ok());
    const fs::path maps = data.path() / "lensmaps";
    fs::create_directories(maps);
    writeFile(maps / "a.csv", "0,0,1000,60000\n0,10,20,30\n");
    writeFile(maps / "b.csv", "0,100,200,300\n0,1.4,2,2.8\n");
    testing::internal::CaptureStdout();  // records print their labels when built
    std::deque<EncoderObject> devices(6);  // the device objects the sources copy
    {
        TestHub t;
        t.hub.clock = &ofGetElapsedTimeMicros;
        t.hub.lensMapStore.reload();
        t.addPlaceholder();
        for (size_t i = 0; i < devices.size(); ++i) {
            devices[i].name = "D" + std::to_string(i);
            devices[i].mapIndex.set(static_cast<int>(i % 4));
            t.hub.encoders.push_back(std::make_unique<EncoderObject>(devices[i]));
        }
        for (int i = 0; i < 4; ++i) t.addCamera("cam" + std::to_string(i), i, i + 1, i + 2);
        t.hub.outputer.outputRate.set(1000);
        t.hub.outputDelay.set(0);
        testing::internal::GetCapturedStdout();
        // Without set-up the Mirva 2 receiver is closed and says so on every pass.
        const ofLogLevel previousLevel = ofGetLogLevel();
        ofSetLogLevel(OF_LOG_SILENT);
        t.hub.startThread();

        std::atomic<bool> guiDone{false};
        std::thread deviceReader([&] {
            for (int i = 0; !guiDone.load(); ++i) devices[i % devices.size()].value.set(i % 70000);
        });

        const float nan = std::numeric_limits<float>::quiet_NaN();
        const int rates[] = {1000, 0, 5000, -3, 1, 999, 1000};
        const float delays[] = {0.0f, 0.001f, nan, -1.0f, 2.0f, 0.002f, 0.0f};
        for (int i = 0; i < 1500; ++i) {
            {
                std::lock_guard<std::mutex> lock(t.hub.camerasMutex);
                auto& cameras = t.hub.cameras;
                if (i % 3 == 0 || cameras.size() < 2) {
                    Camera c;
                    c.name.set(i % 5 == 0 ? std::string() : "cam" + std::to_string(i % 7));
                    c.focusSource.set(i % 9);  // 7 and 8 lie outside the list
                    c.irisSource.set(-(i % 2));
                    c.zoomSource.set(i % 6);
                    cameras.push_back(c);
                } else if (i % 3 == 1 && cameras.size() > 6) {
                    cameras.erase(cameras.begin() + static_cast<long>(cameras.size() / 2));
                } else {
                    cameras[i % cameras.size()].name.set("cam" + std::to_string(i % 4));
                    float shown = cameras.front().sample.focusMapped;  // as the Cameras window reads it
                    (void)shown;
                }
            }
            if (i % 25 == 0) {
                // A map appears and goes again.
                if (i % 50 == 0)
                    writeFile(maps / "c.csv", "0,5,10\n0,1,2\n");
                else
                    fs::remove(maps / "c.csv");
                t.hub.lensMapStore.reload();
            }
            t.hub.outputer.outputRate.set(rates[i % 7]);
            t.hub.outputDelay.set(delays[i % 7]);
            devices[i % devices.size()].mapIndex.set(i % 5);  // 4 lies beyond the store at times
            EXPECT_FALSE(t.hub.lensMapStore.getNames().empty());
            EXPECT_EQ(t.hub.sourceNames().size(), devices.size() + 1);
            t.hub.getLastTimecode();
        }
        t.hub.outputer.outputRate.set(1000);
        t.hub.outputDelay.set(0);
        guiDone = true;
        deviceReader.join();

        const size_t sentBefore = releaseSomeThenStop(t);
        ofSetLogLevel(previousLevel);

        EXPECT_GE(t.mirva2.count(), sentBefore + 20);
        EXPECT_EQ(t.mirva2.samples.size(), t.osc.samples.size());
        for (const Sample& s : t.mirva2.samples) {
            ASSERT_FALSE(s.cameraName.empty());
            ASSERT_TRUE(std::isfinite(s.focusMapped) && std::isfinite(s.irisMapped) && std::isfinite(s.zoomMapped));
        }
        for (const Camera& c : t.hub.cameras) {
            if (c.name.get().empty()) continue;  // never sampled, so never corrected
            for (const ofParameter<int>* index : {&c.focusSource, &c.irisSource, &c.zoomSource}) {
                EXPECT_GE(index->get(), 0);
                EXPECT_LE(index->get(), static_cast<int>(devices.size()));
            }
        }
    }
}

// The real hub thread samples at rate 1000 while the main thread saves maps that sort before
// the sources' own, moving both choices at every reload. Each instant must take the maps with
// the choices that go with them: a choice left behind, or an instant that pairs the old maps
// with the moved choices (or the reverse), maps through another map and shows its value.
TEST(HubConcurrent, ReloadMovesEveryChoiceWithItsMapForEveryInstant) {
    TempDataFolder data("hub-reload-concurrent");
    ASSERT_TRUE(data.ok());
    fs::create_directories(data.path() / "lensmaps");
    // Flat maps: each gives its own value wherever the lens stands.
    data.write("lensmaps/m2.csv", "0,0,60000\n0,2,2\n");
    data.write("lensmaps/m3.csv", "0,0,60000\n0,3,3\n");
    testing::internal::CaptureStdout();  // records print their labels when built
    TestHub t;
    t.hub.clock = &ofGetElapsedTimeMicros;
    t.hub.reloadLensMaps();
    t.addPlaceholder();
    for (int map : {1, 2}) {
        auto source = std::make_unique<EncoderObject>();
        source->name = "on" + std::to_string(map);
        source->value.set(500);
        source->mapIndex.set(map);
        t.hub.encoders.push_back(std::move(source));
    }
    t.addCamera("two", 1);
    t.addCamera("three", 2);
    t.hub.outputer.outputRate.set(1000);
    t.hub.outputDelay.set(0);
    testing::internal::GetCapturedStdout();
    const ofLogLevel previousLevel = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);  // the closed Mirva 2 receiver says so on every pass
    t.hub.startThread();

    for (int round = 0; round < 400; ++round) {
        // m0 and m1 come and go in turn: 0, 1, 2 or 1 maps before the sources' own.
        const std::string name = "lensmaps/m" + std::to_string(round % 2) + ".csv";
        if ((round / 2) % 2 == 0)
            data.write(name, "0,0,60000\n0,1,1\n");
        else
            fs::remove(data.path() / name);
        t.hub.reloadLensMaps();
    }
    const size_t sentBefore = releaseSomeThenStop(t);
    ofSetLogLevel(previousLevel);

    EXPECT_EQ(t.hub.encoders[1]->mapIndex.get(), 1);
    EXPECT_EQ(t.hub.encoders[2]->mapIndex.get(), 2);
    ASSERT_GE(t.mirva2.samples.size(), sentBefore + 20);
    size_t wrong = 0;
    for (const Sample& s : t.mirva2.samples)
        if (s.focusMapped != (s.cameraName == "two" ? 2.0f : 3.0f)) ++wrong;
    EXPECT_EQ(wrong, 0u) << "of " << t.mirva2.samples.size() << " samples";
}
