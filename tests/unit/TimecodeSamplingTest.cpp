// Timecode sampling from end to end: a Mirva 2 source sends readings over real multicast, the
// real hub thread samples and releases to recording sinks. Runs only inside a private network
// namespace.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/NetTestSupport.h"
#include "HubTestSupport.h"
#include "ofUtils.h"

namespace {

std::string reading(int raw, const std::string& timecode) {
    return "{\"type\":\"zarn_encoder\",\"DeviceName\":\"Tc\",\"RawValue\":" + std::to_string(raw) +
           ",\"Timecode\":\"" + timecode + "\"}";
}

std::string timecodeText(int frame) {
    auto twoDigits = [](int n) { return std::string(n < 10 ? "0" : "") + std::to_string(n); };
    return "01:00:" + twoDigits(frame / 25) + ":" + twoDigits(frame % 25);
}

TEST(TimecodeSamplingTest, OneSampleLeavesPerNewTimecodeTextNotPerPeriod) {
    REQUIRE_LOOPBACK_NAMESPACE();
    TestHub t;
    // Real time: samples are released once their due time has passed.
    t.hub.clock = &ofGetElapsedTimeMicros;
    t.addPlaceholder();
    testing::internal::CaptureStdout();
    t.hub.mirva2Listener.setup("0.0.0.0");
    testing::internal::GetCapturedStdout();
    t.hub.startThread();

    nettest::Peer source;
    auto sendAndWait = [&](int raw, const std::string& timecode) {
        ASSERT_TRUE(source.sendTo("236.12.12.12", 60607, reading(raw, timecode)));
        ASSERT_TRUE(nettest::pumpUntil([] {}, [&] { return t.hub.getLastTimecode() == timecode; }, 5000))
            << timecode;
    };

    // The first reading creates the source and switches timecode sampling on; the camera is
    // added only then, so no free-running sample of it can be counted.
    sendAndWait(0, timecodeText(0));
    ASSERT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "Tc@127.0.0.1"}));
    // (The hub keeps the last timecode only in timecode mode; the listener itself belongs to
    // the hub thread now.)
    {
        Camera camera;
        camera.name.set("Cam");
        camera.focusSource.set(1);
        std::lock_guard<std::mutex> lock(t.hub.camerasMutex);
        t.hub.cameras.push_back(camera);
    }

    const int frames = 20;
    std::vector<int> expected;
    for (int frame = 1; frame <= frames; ++frame) {
        int raw = 1000 + frame;
        // A repeated text with another reading is no new instant.
        ASSERT_TRUE(source.sendTo("236.12.12.12", 60607, reading(raw + 500, timecodeText(frame - 1))));
        sendAndWait(raw, timecodeText(frame));
        expected.push_back(raw);
        // Many sampling periods (2 ms at the default rate) pass between two texts.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    ASSERT_TRUE(nettest::pumpUntil([] {}, [&] { return t.mirva2.count() >= expected.size(); }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.hub.waitForThread(true);

    std::vector<int> sent;
    for (const Sample& s : t.mirva2.samples) {
        EXPECT_EQ(s.cameraName, "Cam");
        sent.push_back(s.focusRaw);
    }
    EXPECT_EQ(sent, expected) << "one sample per new text, with the reading that came with it";
    EXPECT_EQ(t.osc.count(), expected.size());
}

}  // namespace
