// Commands from the GUI to the devices ("Blackout", a status button's flash) while the hub thread
// and the USB reader run: a device slow to take a command holds up neither of them, and a read
// waiting for a report never holds up a command.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "FakeHid.h"
#include "HidApiHandle.h"
#include "HubTestSupport.h"
#include "ofApp.h"

namespace {
using namespace fakehid;
using Clock = std::chrono::steady_clock;

long long millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// The longest pause between two samples the sink got from `from` to `to`, both ends counted
// as samples, so that no sample at all in that time is one long pause.
Clock::duration longestPause(RecordingSink& sink, Clock::time_point from, Clock::time_point to, size_t& count) {
    std::lock_guard<std::mutex> lock(sink.samplesMutex);
    Clock::duration longest{};
    Clock::time_point previous = from;
    count = 0;
    for (Clock::time_point t : sink.times) {
        if (t < from || t > to) continue;
        longest = std::max(longest, t - previous);
        previous = t;
        ++count;
    }
    return std::max(longest, to - previous);
}

// The application object without a window: two USB encoders whose writes take 300 ms, two
// network encoders, one camera, the USB reader and the hub thread running at 1000 samples a
// second into recording sinks.
class DeviceCommands : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();
        app = std::make_unique<ofApp>();
        EncoderManager& hub = app->manager;
        hub.mirva2Output = &mirva2;
        hub.oscOutput = &osc;
        hub.outputer.outputRate.set(1000);

        for (const char* path : {"/dev/hidraw0", "/dev/hidraw1"}) {
            auto device = fake.plug(path, std::wstring(L"OAK-") + wchar_t(L'0' + usbDevices.size()));
            device->writeDelay = 300ms;
            // Records the order of the commands as they reach the devices.
            device->onWrite = [this, path] {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(std::string(path) + (networkCommandsPending() ? " after network" : ""));
            };
            usbDevices.push_back(device);
        }
        OakhollowUsb& usb = hub.oakhollowUsb;
        usb.setHidApi(fake);
        ASSERT_TRUE(usb.usbListener.startLibrary());
        usb.usbListener.pass();
        usb.refresh();
        ASSERT_EQ(usb.records().size(), 2u);
        {
            std::lock_guard<std::mutex> lock(hub.kettlefin1Listener.devicesMutex);
            for (const char* id : {"KF-1", "KF-2"}) {
                hub.kettlefin1Listener.devices.emplace_back();
                hub.kettlefin1Listener.devices.back().name = id;
            }
        }
        auto none = std::make_unique<EncoderObject>();
        none->name = "None";
        hub.encoders.push_back(std::move(none));
        Camera camera;
        camera.name.set("CAM");
        hub.cameras.push_back(camera);

        usb.startThread();
        hub.startThread();
        // Running: the sources merged and samples flowing.
        ASSERT_TRUE(waitUntil([&] { return hub.sourceCount() == 5 && mirva2.count() > 50; }));
    }
    void TearDown() override {
        app.reset();
        std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::cerr << out;
    }

    bool networkCommandsPending() {
        for (Kettlefin1* device : app->manager.kettlefin1Listener.records()) {
            std::lock_guard<std::mutex> lock(device->commandMutex);
            if (!device->pendingCommand.empty()) return true;
        }
        return false;
    }
    EncoderObject* source(const std::string& name) {
        for (EncoderObject* s : app->manager.sourcesSnapshot())
            if (s->name == name) return s;
        return nullptr;
    }

    // Declared first: the hub thread, which app's destruction joins, writes into these.
    std::vector<std::string> log;
    RecordingSink mirva2{"mirva2", log};
    RecordingSink osc{"osc", log};
    FakeHid fake;
    std::vector<std::shared_ptr<FakeDevice>> usbDevices;
    std::mutex orderMutex;
    std::vector<std::string> order;
    std::unique_ptr<ofApp> app;
};

}  // namespace

TEST_F(DeviceCommands, SlowDeviceWritesStallNeitherTheHubNorTheReader) {
    struct Press {
        const char* what;
        std::function<void()> press;
        Clock::duration atLeast;  // the writes it waits for
    };
    bool pressed = true;
    const Press presses[] = {
        {"Blackout", [&] { app->onBlackout(pressed); }, 600ms},
        {"status button of OAK-1", [&] { source("OAK-1")->ok.set(true); }, 300ms},
    };
    for (const Press& p : presses) {
        Clock::time_point start = Clock::now();
        p.press();
        Clock::time_point end = Clock::now();
        ASSERT_GE(millis(end - start), millis(p.atLeast)) << p.what << ": the slow writes did not run";

        size_t released = 0;
        Clock::duration pause = longestPause(mirva2, start, end, released);
        // At 1000 a second a pause of a few periods is scheduling; one of a write is a stall.
        EXPECT_LT(millis(pause), 50) << p.what << ": the hub stopped releasing (" << released
                                 << " samples during the press)";
    }
}

TEST_F(DeviceCommands, BlackoutCommandsUsbDevicesFirstThenNetworkEncodersOnceEach) {
    bool pressed = true;
    app->onBlackout(pressed);
    {
        std::lock_guard<std::mutex> lock(orderMutex);
        EXPECT_EQ(order, (std::vector<std::string>{"/dev/hidraw0", "/dev/hidraw1"}));
    }
    for (auto& device : usbDevices) EXPECT_EQ(device->writtenReports(), std::vector<Bytes>{outputReport(0x20)});
    // The link is closed here, so the commands stay pending for the hub's next poll.
    std::vector<std::string> commands;
    for (Kettlefin1* device : app->manager.kettlefin1Listener.records()) commands.push_back(device->takePendingCommand());
    EXPECT_EQ(commands, (std::vector<std::string>{R"({"id":"KF-1","type":"blackout","value":true})",
                                                  R"({"id":"KF-2","type":"blackout","value":true})"}));
}

TEST(HidHandleTurns, WriteWhileTheReaderDrainsWithoutPauseIsNotHeldUp) {
    auto device = std::make_shared<FakeDevice>();
    HidApiHandle handle(std::make_unique<FakeHandle>(device, 1));
    std::atomic<bool> stop{false};
    std::atomic<int> drains{0};
    // The reader at its busiest: a report in the queue at every turn, drained without pause.
    std::thread reader([&] {
        while (!stop) {
            device->push({0x00, 0x00, 0x12, 0x34});
            unsigned char newest[4];
            handle.drain(newest, sizeof newest, 64);
            ++drains;
        }
    });
    EXPECT_TRUE(waitUntil([&] { return drains.load() >= 100; }));

    const unsigned char command[5] = {0x00, 0xFF, 0x20, 0xFF, 0xFF};
    std::wstring errorText;
    Clock::time_point start = Clock::now();
    int written = handle.write(command, sizeof command, errorText);
    Clock::duration took = Clock::now() - start;
    stop = true;
    reader.join();
    EXPECT_EQ(written, 5);
    EXPECT_LT(millis(took), 500);
    EXPECT_EQ(device->writtenReports(), std::vector<Bytes>{outputReport(0x20)});
    EXPECT_FALSE(device->get(device->overlappingCalls));
    EXPECT_EQ(device->get(device->longestWaitMs), 0);
}

TEST(HidHandleTurns, AWedgedWriteMakesTheDrainTakeNothingAndLeaveTheReports) {
    auto device = std::make_shared<FakeDevice>();
    std::atomic<bool> writeStarted{false};
    device->writeDelay = 600ms;
    device->onWrite = [&] { writeStarted = true; };
    HidApiHandle handle(std::make_unique<FakeHandle>(device, 1));
    std::thread writer([&] {
        const unsigned char command[5] = {0x00, 0xFF, 0x20, 0xFF, 0xFF};
        std::wstring errorText;
        handle.write(command, sizeof command, errorText);
    });
    EXPECT_TRUE(waitUntil([&] { return writeStarted.load(); }));
    // Reports are there, but the device is busy with the write: the drain returns at once.
    device->push({0x00, 0x00, 0x12, 0x34});
    device->push({0x00, 0x00, 0x56, 0x78});
    unsigned char newest[4] = {0, 0, 0, 0};
    HidApiHandle::Drained got = handle.drain(newest, sizeof newest, 64);
    EXPECT_EQ(got.taken, 0);
    EXPECT_FALSE(got.failed);
    EXPECT_EQ(device->queued(), 2u);
    writer.join();
    // Once the write is done both are taken and the newer one is kept.
    got = handle.drain(newest, sizeof newest, 64);
    EXPECT_EQ(got.taken, 2);
    EXPECT_EQ(got.full, 2);
    EXPECT_EQ(Bytes(newest, newest + 4), (Bytes{0x00, 0x00, 0x56, 0x78}));
    EXPECT_FALSE(device->get(device->overlappingCalls));
}

TEST(HidHandleTurns, DrainTakesAtMostItsBoundAndStopsAtAFailure) {
    auto device = std::make_shared<FakeDevice>();
    HidApiHandle handle(std::make_unique<FakeHandle>(device, 1));
    for (unsigned char v = 1; v <= 10; ++v) device->push({0x00, 0x00, 0x00, v});
    unsigned char newest[4];
    HidApiHandle::Drained got = handle.drain(newest, sizeof newest, 4);
    EXPECT_EQ(got.taken, 4);
    EXPECT_EQ(newest[3], 4);
    EXPECT_EQ(device->queued(), 6u);
    {
        std::lock_guard<std::mutex> lock(device->stateMutex);
        device->readsFail = true;
    }
    got = handle.drain(newest, sizeof newest, 64);
    EXPECT_TRUE(got.failed);
    EXPECT_EQ(got.taken, 0);
}
