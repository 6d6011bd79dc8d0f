// Headless frames of all five windows while the hub runs: its thread samples at rate 1000,
// Mirva 2 sources arrive over loopback multicast, a USB encoder is read by the USB threads,
// and the operator adds, renames and removes cameras, picks sources and maps. Run under
// ThreadSanitizer this shows that the windows read the shared lists only under their locks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/NetTestSupport.h"
#include "HeadlessApp.h"
#include "HubTestSupport.h"
#include "ofLog.h"

namespace {
using namespace std::chrono_literals;

// One USB encoder that always has a fresh report: the raw value counts up.
class CountingDevice : public HidApiDevice {
public:
    int readTimeout(unsigned char* data, size_t length, int milliseconds) override {
        if (length < 4) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(milliseconds, 1)));
        const int value = ++reads % 60000;
        data[0] = 0;
        data[1] = 0;
        data[2] = static_cast<unsigned char>(value >> 8);
        data[3] = static_cast<unsigned char>(value & 0xFF);
        return 4;
    }
    int write(const unsigned char*, size_t length) override { return static_cast<int>(length); }
    std::wstring error() override { return L"Success"; }
    int serialNumber(wchar_t* text, size_t maxLength) override {
        const std::wstring serial = L"OAK-GUI";
        const size_t n = std::min(maxLength - 1, serial.size());
        std::copy(serial.begin(), serial.begin() + static_cast<long>(n), text);
        text[n] = 0;
        return 0;
    }

private:
    int reads = 0;
};

class OneDeviceHid : public HidApi {
public:
    int init() override { return 0; }
    int exit() override { return 0; }
    std::vector<HidApiDeviceInfo> enumerate(unsigned short vendorId, unsigned short productId) override {
        if (vendorId == 0x2E8A && productId == 0xF00A) return {{"/dev/hidraw-gui", 0xFF00}};
        return {};
    }
    std::unique_ptr<HidApiDevice> openPath(const std::string& path) override {
        if (path != "/dev/hidraw-gui") return nullptr;
        return std::make_unique<CountingDevice>();
    }
};

std::string zarn(const std::string& name, int raw) {
    return "{\"type\":\"zarn_encoder\",\"DeviceName\":\"" + name + "\",\"RawValue\":" + std::to_string(raw) +
           ",\"Timecode\":\"Free Run\"}";
}

}  // namespace

TEST(GuiConcurrent, FramesOfAllWindowsWhileTheHubSamplesAndSourcesArrive) {
    REQUIRE_LOOPBACK_NAMESPACE();
    std::vector<std::string> sentLog;
    RecordingSink mirva2("mirva2", sentLog);
    RecordingSink osc("osc", sentLog);
    OneDeviceHid hid;
    HeadlessApp h;
    EncoderManager& hub = h.app->manager;
    hub.mirva2Output = &mirva2;
    hub.oscOutput = &osc;
    hub.outputer.outputRate.set(1000);
    hub.oakhollowUsb.setHidApi(hid);

    testing::internal::CaptureStdout();  // records print their labels, the listener its start
    const ofLogLevel previousLevel = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);
    hub.oakhollowUsb.usbListener.startThread();
    for (int waited = 0; waited < 5000 && hub.oakhollowUsb.usbListener.openCount() == 0; ++waited)
        std::this_thread::sleep_for(1ms);
    hub.oakhollowUsb.refresh();
    hub.oakhollowUsb.startThread();
    hub.mirva2Listener.setup("0.0.0.0");
    hub.startThread();

    std::atomic<bool> done{false};
    std::thread peer([&] {
        nettest::Peer socket;
        for (int i = 0; !done.load(); ++i) {
            socket.sendTo("236.12.12.12", 60607, zarn("gui-lens-" + std::to_string(i % 6), i % 50000));
            std::this_thread::sleep_for(200us);
        }
    });

    guitest::GuiDriver& gui = h.gui();
    h.app->showLensMapWindow = true;
    gui.frames();
    // Out of the way of the Cameras buttons this test presses.
    ImGui::SetWindowPos("Lens Map", ImVec2(618, 610));
    ImGui::SetWindowSize("Lens Map", ImVec2(400, 150));
    gui.click(h.item("Output", {"MIRVA 2##1"}));
    h.app->manager.mirva2Sender.addDestination("127.0.0.1:9");
    for (int round = 0; round < 12; ++round) {
        // Add a camera under a typed name, rename it, give it a source, map a source, remove one.
        gui.click(h.item("Cameras", {"Camera Name"}));
        gui.type(std::to_string(round % 10));
        gui.click(h.item("Cameras", {"Add Camera", "Add Camera"}));
        size_t cameras = 0;
        {
            std::lock_guard<std::mutex> lock(hub.camerasMutex);
            cameras = hub.cameras.size();
        }
        ASSERT_GT(cameras, 0u);
        const int last = static_cast<int>(cameras - 1);
        std::string nameLabel, focusLabel;
        {
            std::lock_guard<std::mutex> lock(hub.camerasMutex);
            nameLabel = hub.cameras[cameras - 1].name.getName();
            focusLabel = hub.cameras[cameras - 1].focusSource.getName();
        }
        gui.click(h.item("Cameras", {"Cameras", last, 0, nameLabel}));
        gui.key(ImGuiKey_End);
        gui.type("x");
        gui.click(h.item("Cameras", {"Cameras", last, 1, focusLabel, " "}));
        const size_t sources = h.app->encoderNames.size();
        if (sources > 1) gui.click(h.comboLine(static_cast<int>(round % (sources - 1)) + 1));

        const std::vector<EncoderObject*> listed = hub.sourcesSnapshot();
        if (listed.size() > 1) {
            const size_t p = 1 + round % (listed.size() - 1);
            gui.click(h.item("Encoders", {"Encoders", static_cast<int>(p), listed[p]->mapIndex.getName(), " "}));
            gui.click(h.comboLine(0));
        }
        if (round % 3 == 2) {
            gui.rightClick(h.item("Cameras", {"Cameras", 0, 0, [&] {
                                                  std::lock_guard<std::mutex> lock(hub.camerasMutex);
                                                  return hub.cameras[0].name.getName();
                                              }()}));
            gui.click(h.item("Cameras", {"Cameras", 0, 4, "Remove Camera", "Remove Camera"}));
        }
        gui.frames(5);
    }

    // Let the hub and the devices run on while the windows draw, until the GUI lists both
    // kinds of source.
    auto listed = [&](const std::string& name) {
        const std::vector<std::string>& names = h.app->encoderNames;
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    bool usbSeen = false;
    bool mirva2Seen = false;
    for (int i = 0; i < 2000 && !(usbSeen && mirva2Seen && mirva2.count() > 50); ++i) {
        gui.frames();
        usbSeen = listed("OAK-GUI");
        mirva2Seen = listed("gui-lens-0@127.0.0.1");
        std::this_thread::sleep_for(1ms);
    }
    done = true;
    peer.join();
    hub.stopThread();
    hub.waitForThread(false);
    hub.oakhollowUsb.stop();
    ofSetLogLevel(previousLevel);
    testing::internal::GetCapturedStdout();

    EXPECT_TRUE(usbSeen);
    EXPECT_TRUE(mirva2Seen);
    EXPECT_GT(mirva2.count(), 50u);
    std::lock_guard<std::mutex> lock(hub.camerasMutex);
    EXPECT_EQ(hub.cameras.size(), 8u);  // twelve added, four removed
}
