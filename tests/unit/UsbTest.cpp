// The USB encoder classes against a scripted HID library: reports in, commands out, unplug
// and re-plug, stopping, and the hub's view of a USB source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "FakeHid.h"
#include "HidApiSystem.h"
#include "HubTestSupport.h"
#include "OakhollowUsb.h"

namespace {
using namespace fakehid;

template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit = 5000ms) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Captures standard output for a scope. Failure messages printed meanwhile would be lost
// with it, so on a failure the captured text goes to standard error.
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture() {
        if (capturing_) take();
    }
    std::string take() {
        capturing_ = false;
        std::string text = testing::internal::GetCapturedStdout();
        if (testing::Test::HasFailure()) std::cerr << text;
        return text;
    }
    void restart() {
        if (capturing_) take();
        testing::internal::CaptureStdout();
        capturing_ = true;
    }

private:
    bool capturing_ = true;
};

// The reader and enumerator driven pass by pass on the test's thread.
class Usb : public testing::Test {
protected:
    void SetUp() override { usb.setHidApi(fake); }
    std::string output() { return stdoutCapture.take(); }
    // What set-up does: start the library, let the enumerator open the devices, make records.
    void openAll() {
        ASSERT_TRUE(usb.usbListener.startLibrary());
        usb.usbListener.pass();
        usb.refresh();
    }
    Oakhollow& record(const std::string& path) { return usb.devices.at(path); }

    StdoutCapture stdoutCapture;  // records print their labels, the enumerator its lines
    FakeHid fake;
    OakhollowUsb usb;
};
}  // namespace

TEST_F(Usb, InputReportsGiveRawValueAndStatusBits) {
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    openAll();
    struct Case {
        Bytes report;
        int value;
        uint8_t blackout;
        uint8_t flash;
    };
    const Case cases[] = {
        {{0x00, 0x20, 0x12, 0x34}, 4660, 1, 0},
        {{0x00, 0x80, 0xFF, 0xFF}, 65535, 0, 1},  // unsigned: not -1
        {{0x00, 0x40, 0x00, 0x01}, 1, 0, 0},      // bit 6 means nothing
        {{0x7F, 0xA0, 0x01, 0x00}, 256, 1, 1},
    };
    for (const Case& c : cases) {
        dev->push(c.report);
        usb.pass();
        Oakhollow& r = record("/dev/hidraw0");
        EXPECT_EQ(r.value.get(), c.value);
        EXPECT_EQ(r.blackoutState.load(), c.blackout);
        EXPECT_EQ(r.flashState.load(), c.flash);
    }
    // No report within the wait, or a short one: nothing changes.
    usb.pass();
    dev->push({0x00, 0x00, 0x55});
    usb.pass();
    EXPECT_EQ(record("/dev/hidraw0").value.get(), 256);
    EXPECT_EQ(record("/dev/hidraw0").blackoutState.load(), 1);
    EXPECT_EQ(record("/dev/hidraw0").ok.getName().rfind("OK##", 0), 0u);
    // The library is only ever asked for a report already there: the wait happens outside it.
    EXPECT_FALSE(dev->get(dev->blockingRead));
    EXPECT_EQ(dev->get(dev->longestWaitMs), 0);
}

TEST_F(Usb, CommandsWriteTheReportsOfTheReportedStates) {
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    openAll();
    Oakhollow& r = record("/dev/hidraw0");
    // The status button of the hub's copy runs the record's own blink.
    EncoderObject copy(r);
    bool unused = true;

    // Before the first report both states are 0.
    r.blackout(unused);
    copy.ok.set(true);
    EXPECT_EQ(dev->writtenReports(), (std::vector<Bytes>{outputReport(0x20), outputReport(0x80)}));

    struct Case {
        unsigned char status;
        unsigned char blackoutCommand;
        unsigned char blinkCommand;
    };
    const Case cases[] = {
        {0x00, 0x20, 0x80},
        {0x20, 0x00, 0xA0},
        {0xA0, 0x00, 0x20},
        {0x80, 0x20, 0x00},
    };
    for (const Case& c : cases) {
        dev->push({0x00, c.status, 0x00, 0x10});
        usb.pass();
        size_t before = dev->writtenReports().size();
        r.blackout(unused);
        copy.ok.set(true);
        auto writes = dev->writtenReports();
        ASSERT_EQ(writes.size(), before + 2);
        EXPECT_EQ(writes[before], outputReport(c.blackoutCommand)) << "status " << int(c.status);
        EXPECT_EQ(writes[before + 1], outputReport(c.blinkCommand)) << "status " << int(c.status);
    }
    // A command changes nothing in the record: only the next report does.
    EXPECT_EQ(r.flashState.load(), 1);
    EXPECT_EQ(r.blackoutState.load(), 0);
}

TEST_F(Usb, FailedBlackoutPrintsTheDeviceTextAsPlainText) {
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    openAll();
    {
        std::lock_guard<std::mutex> lock(dev->stateMutex);
        dev->writeResult = -1;
        dev->errorText = std::wstring(L"bad %s%n %ls \u00e9 ") + wchar_t(0xD800);
    }
    stdoutCapture.restart();
    bool unused = true;
    record("/dev/hidraw0").blackout(unused);
    record("/dev/hidraw0").blink(unused);  // a failed flash write is silent
    EXPECT_EQ(output(), "Unable to write()\nError: bad %s%n %ls \xc3\xa9 \xef\xbf\xbd\n");
}

TEST_F(Usb, SerialNumberBecomesTheName) {
    const std::wstring sixtyFour(64, L'S');
    struct Case {
        std::string path;
        std::wstring serial;
        std::string name;
    };
    const Case cases[] = {
        {"/dev/hidraw0", L"AB12", "AB12"},
        {"/dev/hidraw1", L"\u00e9t", "\xe9t"},
        {"/dev/hidraw2", L"\u0141x", "Ax"},  // only the low byte stays
        {"/dev/hidraw3", sixtyFour, std::string(64, 'S')},
        {"/dev/hidraw4", sixtyFour + L"TAIL", std::string(64, 'S')},
        {"/dev/hidraw5", std::wstring(L"AB\0CD", 5), "AB"},
    };
    for (const Case& c : cases) fake.plug(c.path, c.serial);
    auto unreadable = fake.plug("/dev/hidraw6", L"X");
    unreadable->serialReadable = false;
    openAll();
    for (const Case& c : cases) EXPECT_EQ(record(c.path).name, c.name) << c.path;
    EXPECT_EQ(record("/dev/hidraw6").name, "/dev/hidraw6");
    EXPECT_EQ(record("/dev/hidraw3").getPath(), "/dev/hidraw3");
}

TEST_F(Usb, EnumeratorOpensEachListedPathOfBothIdPairsOnce) {
    fake.plug("/dev/hidraw5", L"SN-B", {0x239A, 0xCAFE});
    fake.plug("/dev/hidraw1", L"SN-A");
    fake.plug("/dev/hidraw9", L"OTHER", {0x1234, 0x5678});
    fake.plugUnopenable("/dev/hidraw2");
    ASSERT_TRUE(usb.usbListener.startLibrary());
    usb.usbListener.pass();
    usb.usbListener.pass();

    using Pair = std::pair<unsigned short, unsigned short>;
    EXPECT_EQ(fake.enumerationsMade(),
              (std::vector<Pair>{{0x2E8A, 0xF00A}, {0x239A, 0xCAFE}, {0x2E8A, 0xF00A}, {0x239A, 0xCAFE}}));
    // An open path is passed over; one that failed to open is tried again.
    EXPECT_EQ(fake.openAttemptsMade(),
              (std::vector<std::string>{"/dev/hidraw1", "/dev/hidraw2", "/dev/hidraw5", "/dev/hidraw2"}));
    EXPECT_EQ(usb.usbListener.openCount(), 2u);

    std::string out = output();
    EXPECT_NE(out.find("usage 65280\nDevice opened: /dev/hidraw1\n"
                       "usage 65280\nFailed to open device: /dev/hidraw2\n"
                       "usage 65280\nDevice opened: /dev/hidraw5\n"
                       "usage 65280\nFailed to open device: /dev/hidraw2\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(countOf(out, "Device opened: "), 2u);
}

TEST_F(Usb, UnplugMarksErrorAndClosesThenReplugIsReadAgain) {
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    openAll();
    Oakhollow& r = record("/dev/hidraw0");
    EncoderObject copy(r);
    dev->push({0x00, 0x00, 0x00, 0x05});
    usb.pass();
    ASSERT_EQ(copy.value.get(), 5);

    fake.unplug(dev);
    usb.pass();
    EXPECT_EQ(copy.ok.getName(), "Error");
    EXPECT_EQ(usb.usbListener.openCount(), 0u);
    EXPECT_EQ(dev->get(dev->closedHandles), 1);
    EXPECT_EQ(dev->get(dev->openHandles), 0);
    EXPECT_EQ(copy.value.get(), 5);  // the latest value stays
    bool unused = true;
    r.blackout(unused);  // no open handle: nothing written
    r.blink(unused);
    EXPECT_TRUE(dev->writtenReports().empty());
    usb.pass();  // still closed: fails at once, no further close
    EXPECT_EQ(dev->get(dev->closedHandles), 1);

    fake.plug("/dev/hidraw0", dev);
    usb.usbListener.pass();
    dev->push({0x00, 0x00, 0x01, 0x00});
    usb.pass();
    EXPECT_EQ(copy.value.get(), 256);
    EXPECT_EQ(copy.ok.getName(), "Error");  // stays for the run
    EXPECT_EQ(usb.devices.size(), 1u);
    r.blackout(unused);
    EXPECT_EQ(dev->writtenReports(), std::vector<Bytes>{outputReport(0x20)});
    EXPECT_EQ(dev->get(dev->writeHandles), std::vector<int>{2});  // through the new handle
    EXPECT_EQ(countOf(output(), "Device opened: /dev/hidraw0\n"), 2u);
}

TEST_F(Usb, DeviceBackUnderAnotherPathTakesOverItsRecord) {
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    openAll();
    Oakhollow* original = &record("/dev/hidraw0");
    EncoderObject copy(*original);
    fake.unplug(dev);
    usb.pass();

    fake.plug("/dev/hidraw3", dev);
    usb.usbListener.pass();
    dev->push({0x00, 0x20, 0x00, 0x09});
    usb.pass();
    usb.pass();
    ASSERT_EQ(usb.devices.size(), 1u);
    ASSERT_EQ(usb.devices.count("/dev/hidraw3"), 1u);
    EXPECT_EQ(&record("/dev/hidraw3"), original);  // the same record, re-keyed
    EXPECT_EQ(original->getPath(), "/dev/hidraw3");
    EXPECT_EQ(copy.value.get(), 9);
    bool unused = true;
    original->blackout(unused);
    EXPECT_EQ(dev->writtenReports(), std::vector<Bytes>{outputReport(0x00)});

    // Another device on the freed path is a record of its own.
    fake.plug("/dev/hidraw0", L"SN2");
    usb.usbListener.pass();
    usb.pass();
    ASSERT_EQ(usb.devices.size(), 2u);
    EXPECT_EQ(record("/dev/hidraw0").name, "SN2");
    EXPECT_EQ(record("/dev/hidraw3").name, "SN1");
}

TEST_F(Usb, TwoOpenPathsWithOneSerialGiveTwoRecordsReadInPathOrder) {
    auto dev = fake.plug("/dev/hidraw4", L"SN1");
    fake.plug("/dev/hidraw2", dev);
    openAll();
    dev->push({0x00, 0x00, 0x00, 0x01});
    dev->push({0x00, 0x00, 0x00, 0x02});
    usb.pass();
    ASSERT_EQ(usb.devices.size(), 2u);
    EXPECT_EQ(record("/dev/hidraw2").name, "SN1");
    EXPECT_EQ(record("/dev/hidraw4").name, "SN1");
    EXPECT_EQ(record("/dev/hidraw2").value.get(), 1);
    EXPECT_EQ(record("/dev/hidraw4").value.get(), 2);
}

TEST_F(Usb, ReaderMakesRecordsForDevicesOpenedLater) {
    openAll();
    usb.pass();
    EXPECT_TRUE(usb.devices.empty());
    fake.plug("/dev/hidraw7", L"LATE");
    usb.usbListener.pass();
    usb.pass();  // the counts differ: refresh
    ASSERT_EQ(usb.devices.size(), 1u);
    EXPECT_EQ(record("/dev/hidraw7").name, "LATE");
}

TEST(UsbLibrary, FailedStartIsReportedAndNothingIsOpened) {
    FakeHid fake;
    fake.initResult = -1;
    fake.plug("/dev/hidraw0", L"SN1");
    StdoutCapture out;
    testing::internal::CaptureStderr();
    {
        OakhollowUsb usb;
        usb.setHidApi(fake);
        usb.usbListener.startThread();
        usb.usbListener.waitForThread(false);  // ends by itself
        usb.pass();
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to initialize hidapi\n");
    EXPECT_TRUE(fake.enumerationsMade().empty());
    EXPECT_TRUE(fake.openAttemptsMade().empty());
    EXPECT_EQ(fake.exits, 0);
}

TEST(UsbThreads, StopReturnsPromptlyWithASilentDeviceAttached) {
    FakeHid fake;
    auto dev = fake.plug("/dev/hidraw0", L"SILENT");
    StdoutCapture out;
    std::chrono::steady_clock::duration stopTook{};
    {
        OakhollowUsb usb;
        usb.setHidApi(fake);
        usb.usbListener.startThread();
        ASSERT_TRUE(waitUntil([&] { return usb.usbListener.openCount() == 1; }));
        usb.refresh();
        usb.startThread();
        ASSERT_TRUE(waitUntil([&] { return dev->get(dev->reads) >= 3; }));
        auto start = std::chrono::steady_clock::now();
        usb.stop();
        stopTook = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(usb.isThreadRunning());
        EXPECT_FALSE(usb.usbListener.isThreadRunning());
    }
    EXPECT_LT(stopTook, 1s);
    // Destroying the enumerator closed the handle and ended the library it started.
    EXPECT_EQ(dev->get(dev->openHandles), 0);
    EXPECT_EQ(fake.exits, 1);
}

// Run under ThreadSanitizer: the GUI's "Blackout" and flash commands, the hub's merge and the
// GUI's scan, while the reader runs and the device is unplugged and plugged in again, also
// under another path.
TEST(UsbConcurrent, BlackoutRacingUnplug) {
    FakeHid fake;
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    StdoutCapture out;
    {
        OakhollowUsb usb;
        usb.setHidApi(fake);
        ASSERT_TRUE(usb.usbListener.startLibrary());
        usb.usbListener.pass();
        usb.refresh();
        EncoderObject copy(usb.devices.at("/dev/hidraw0"));
        usb.startThread();

        std::atomic<bool> done{false};
        std::thread gui([&] {
            bool unused = true;
            while (!done) {
                for (Oakhollow* record : usb.records()) record->blackout(unused);  // as ofApp::onBlackout
                copy.ok.set(true);
                usb.refresh();
                std::this_thread::sleep_for(100us);
            }
        });
        std::thread hub([&] {
            while (!done) {
                {
                    std::lock_guard<std::mutex> lock(usb.devicesMutex);
                    for (auto& entry : usb.devices) (void)entry.second.name.size();
                }
                (void)copy.value.get();
                (void)copy.ok.getName();
                std::this_thread::yield();
            }
        });

        const char* paths[] = {"/dev/hidraw0", "/dev/hidraw1"};
        for (int i = 0; i < 20; ++i) {
            fake.unplug(dev);
            EXPECT_TRUE(waitUntil([&] { return usb.usbListener.openCount() == 0; }));
            fake.plug(paths[i % 2], dev);
            usb.usbListener.pass();
            dev->push({0x00, 0x00, 0x00, static_cast<unsigned char>(i + 1)});
            EXPECT_TRUE(waitUntil([&] { return copy.value.get() == i + 1; })) << "round " << i;
        }
        done = true;
        gui.join();
        hub.join();
        usb.stop();

        std::lock_guard<std::mutex> lock(usb.devicesMutex);
        EXPECT_EQ(usb.devices.size(), 1u);  // the device always came back into its record
    }
    EXPECT_FALSE(dev->get(dev->overlappingCalls));
    EXPECT_EQ(dev->get(dev->openHandles), 0);
    EXPECT_EQ(dev->get(dev->closedHandles), 21);
    EXPECT_FALSE(dev->writtenReports().empty());
}

TEST(UsbHub, OpenedDeviceIsListedOnTheFirstHubPassAndReadThroughItsCopy) {
    FakeHid fake;
    auto dev = fake.plug("/dev/hidraw0", L"OAK-7");
    dev->push({0x00, 0x00, 0x12, 0x34});
    StdoutCapture out;
    {
        TestHub t;
        t.addPlaceholder();
        OakhollowUsb& usb = t.hub.oakhollowUsb;
        usb.setHidApi(fake);
        // As set-up does it: the enumerator runs, then the records are made, then the reader.
        usb.usbListener.startThread();
        ASSERT_TRUE(waitUntil([&] { return usb.usbListener.openCount() == 1; }));
        usb.refresh();
        usb.startThread();

        t.hub.pass();
        ASSERT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "OAK-7"}));
        EncoderObject& source = *t.hub.encoders[1];
        EXPECT_TRUE(waitUntil([&] { return source.value.get() == 4660; }));

        // The copy's blackout toggle reaches the device.
        source.blackoutToggle.set(true);
        EXPECT_EQ(dev->writtenReports(), std::vector<Bytes>{outputReport(0x20)});

        fake.unplug(dev);
        EXPECT_TRUE(waitUntil([&] { return source.ok.getName() == "Error"; }));
        usb.stop();
    }
}

TEST(UsbSystemLibrary, NoDeviceAttachedOpensNothing) {
    HidApiSystem api;
    ASSERT_EQ(api.init(), 0);
    auto first = api.enumerate(0x2E8A, 0xF00A);
    auto second = api.enumerate(0x239A, 0xCAFE);
    if (!first.empty() || !second.empty()) GTEST_SKIP() << "an encoder is attached to this machine";
    EXPECT_EQ(api.openPath("/dev/hidraw-none"), nullptr);
    EXPECT_EQ(api.exit(), 0);

    // The classes as the program builds them: the real library by default.
    StdoutCapture out;
    testing::internal::CaptureStderr();
    {
        OakhollowUsb usb;
        usb.usbListener.startThread();
        usb.startThread();
        std::this_thread::sleep_for(50ms);
        usb.stop();
        EXPECT_EQ(usb.usbListener.openCount(), 0u);
        EXPECT_TRUE(usb.devices.empty());
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out.take(), "");
    EXPECT_EQ(err, "");
}
