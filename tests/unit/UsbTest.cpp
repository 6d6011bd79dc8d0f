// The USB encoder classes against a scripted HID library: reports in, commands out, unplug
// and re-plug, devices known by their serial numbers, stopping, and the hub's view of a USB
// source.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../support/NetTestSupport.h"
#include "../support/TempDataFolder.h"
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
    void SetUp() override {
        usb.setHidApi(fake);
        usb.clock = [this] { return now; };
    }
    std::string output() { return stdoutCapture.take(); }
    // What set-up does: start the library, let the enumerator open the devices, make records.
    void openAll() {
        ASSERT_TRUE(usb.usbListener.startLibrary());
        usb.usbListener.pass();
        usb.refresh();
    }
    // The record attached to the path.
    Oakhollow& record(const std::string& path) {
        for (Oakhollow* r : usb.records())
            if (r->getPath() == path) return *r;
        throw std::out_of_range("no record on " + path);
    }
    Oakhollow& named(const std::string& name) {
        for (Oakhollow* r : usb.records())
            if (r->name == name) return *r;
        throw std::out_of_range("no record named " + name);
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (Oakhollow* r : usb.records()) out.push_back(r->name);
        return out;
    }

    StdoutCapture stdoutCapture;  // records print their labels, the enumerator its lines
    FakeHid fake;
    OakhollowUsb usb;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();  // the reader's clock
};

// Every value a record stores, in order.
struct StoredValues {
    explicit StoredValues(Oakhollow& record)
        : token(record.value.newListener([this](int& v) {
              std::lock_guard<std::mutex> lock(valuesMutex);
              values.push_back(v);
          })) {}
    std::vector<int> take() {
        std::lock_guard<std::mutex> lock(valuesMutex);
        return std::exchange(values, {});
    }
    std::mutex valuesMutex;
    std::vector<int> values;
    std::unique_ptr<of::priv::AbstractEventToken> token;
};

Bytes positionReport(int value, unsigned char status = 0x00) {
    return {0x00, status, static_cast<unsigned char>(value >> 8), static_cast<unsigned char>(value & 0xFF)};
}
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

TEST_F(Usb, OnePassTakesEveryQueuedReportAndStoresTheNewest) {
    auto dev = fake.plug("/dev/hidraw0", L"SN1");
    openAll();
    Oakhollow& r = record("/dev/hidraw0");
    StoredValues stored(r);
    int idleWaits = 0;
    usb.idleWait = [&] { ++idleWaits; };

    for (int v = 1; v <= 10; ++v) dev->push(positionReport(v, v == 10 ? 0xA0 : 0x00));
    usb.pass();
    EXPECT_EQ(stored.take(), std::vector<int>{10});  // one store, of the newest
    EXPECT_EQ(r.blackoutState.load(), 1);            // and its states, not an older report's
    EXPECT_EQ(r.flashState.load(), 1);
    EXPECT_EQ(dev->queued(), 0u);
    EXPECT_EQ(idleWaits, 0);

    // A full queue turns newer reports away: one pass empties it, so the next report is
    // taken by the next pass rather than sixty-four passes later.
    for (int v = 1000; v < 1100; ++v) dev->push(positionReport(v));
    EXPECT_EQ(dev->get(dev->dropped), 36u);
    usb.pass();
    EXPECT_EQ(stored.take(), std::vector<int>{1063});
    EXPECT_EQ(dev->queued(), 0u);
    dev->push(positionReport(2000));
    usb.pass();
    EXPECT_EQ(stored.take(), std::vector<int>{2000});

    // A pass that finds nothing stores nothing and then waits, once.
    usb.pass();
    EXPECT_TRUE(stored.take().empty());
    EXPECT_EQ(idleWaits, 1);

    // A short report behind a full one is taken too; the full one is stored.
    dev->push(positionReport(7));
    dev->push({0x00, 0x00, 0x55});
    usb.pass();
    EXPECT_EQ(stored.take(), std::vector<int>{7});
    EXPECT_EQ(dev->queued(), 0u);
    EXPECT_EQ(idleWaits, 1);
    // The library is only ever asked for a report already there.
    EXPECT_FALSE(dev->get(dev->blockingRead));
    EXPECT_EQ(dev->get(dev->longestWaitMs), 0);
}

// A device read before the turning one (its path sorts first) that has nothing, little, only
// failures, no device left, or a command being written: the turning device's reports are all
// taken in the same pass, and the reader waits only after a pass that found nothing anywhere.
TEST(UsbReader, NoDeviceHoldsBackAnotherDevicesReports) {
    enum class Other { Silent, Slow, Failing, Unplugged, Writing };
    const struct {
        Other kind;
        const char* what;
    } cases[] = {
        {Other::Silent, "silent"},
        {Other::Slow, "one report now and then"},
        {Other::Failing, "every read fails"},
        {Other::Unplugged, "unplugged"},
        {Other::Writing, "a command's slow write in progress"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeHid fake;
        StdoutCapture out;
        OakhollowUsb usb;
        usb.setHidApi(fake);
        int idleWaits = 0;
        usb.idleWait = [&] { ++idleWaits; };
        auto other = fake.plug("/dev/hidraw0", L"OTHER");
        auto turning = fake.plug("/dev/hidraw1", L"TURNING");
        ASSERT_TRUE(usb.usbListener.startLibrary());
        usb.usbListener.pass();
        usb.refresh();
        ASSERT_EQ(usb.records().size(), 2u);
        Oakhollow& otherRecord = *usb.records()[0];
        Oakhollow& turningRecord = *usb.records()[1];
        ASSERT_EQ(turningRecord.name, "TURNING");
        StoredValues stored(turningRecord);

        std::atomic<bool> writing{false};
        std::thread writer;
        switch (c.kind) {
            case Other::Silent:
                break;
            case Other::Slow:
                other->push(positionReport(5));
                break;
            case Other::Failing: {
                std::lock_guard<std::mutex> lock(other->stateMutex);
                other->readsFail = true;
                break;
            }
            case Other::Unplugged:
                fake.unplug(other);
                break;
            case Other::Writing:
                other->writeDelay = 300ms;
                other->onWrite = [&] { writing = true; };
                other->push(positionReport(5));
                writer = std::thread([&] {
                    bool unused = true;
                    otherRecord.blackout(unused);
                });
                ASSERT_TRUE(waitUntil([&] { return writing.load(); }));
                break;
        }

        for (int v = 1; v <= 30; ++v) turning->push(positionReport(v));
        usb.pass();
        EXPECT_EQ(stored.take(), std::vector<int>{30});
        EXPECT_EQ(turning->queued(), 0u);
        EXPECT_EQ(idleWaits, 0);
        usb.pass();
        EXPECT_EQ(idleWaits, 1);
        turning->push(positionReport(31));
        usb.pass();
        EXPECT_EQ(stored.take(), std::vector<int>{31});
        EXPECT_FALSE(other->get(other->blockingRead));
        EXPECT_EQ(other->get(other->longestWaitMs), 0);

        const bool failed = c.kind == Other::Failing || c.kind == Other::Unplugged;
        EXPECT_EQ(otherRecord.ok.getName() == "Error", failed);
        EXPECT_EQ(usb.usbListener.openCount(), failed ? 1u : 2u);
        if (c.kind == Other::Slow) {
            EXPECT_EQ(otherRecord.value.get(), 5);
        }
        if (writer.joinable()) writer.join();
        if (c.kind == Other::Writing) {
            // The report that waited behind the write is taken once the device is free.
            EXPECT_EQ(otherRecord.value.get(), 0);
            usb.pass();
            EXPECT_EQ(otherRecord.value.get(), 5);
            EXPECT_EQ(other->writtenReports(), std::vector<Bytes>{outputReport(0x20)});
        }
        EXPECT_FALSE(other->get(other->overlappingCalls));
    }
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
        // No serial number: the library gives an empty text. The path names the device.
        {"/dev/hidraw7", L"", "/dev/hidraw7"},
        {"/dev/hidraw8", std::wstring(L"\0AB", 3), "/dev/hidraw8"},
    };
    for (const Case& c : cases) fake.plug(c.path, c.serial);
    auto unreadable = fake.plug("/dev/hidraw6", L"X");
    unreadable->serialReadable = false;
    openAll();
    for (const Case& c : cases) EXPECT_EQ(record(c.path).name, c.name) << c.path;
    EXPECT_EQ(record("/dev/hidraw3").getPath(), "/dev/hidraw3");
    // A serial number that cannot be read is not an empty one: no record yet. The path names
    // the device once its number has kept failing for the whole patience.
    EXPECT_THROW(record("/dev/hidraw6"), std::out_of_range);
    now += OakhollowUsb::serialPatience;
    usb.pass();
    EXPECT_EQ(record("/dev/hidraw6").name, "/dev/hidraw6");
}

TEST_F(Usb, EnumeratorOpensEachListedPathOfBothIdPairsOnce) {
    fake.plug("/dev/hidraw5", L"SN-B", {0x239A, 0xCAFE});
    fake.plug("/dev/hidraw1", L"SN-A");
    fake.plug("/dev/hidraw9", L"OTHER", {0x1234, 0x5678});
    fake.plugUnopenable("/dev/hidraw2", {L"Failed to open a device with path '/dev/hidraw2': Device or resource busy", EBUSY});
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
                       "Failed to open a device with path '/dev/hidraw2': Device or resource busy\n"
                       "usage 65280\nDevice opened: /dev/hidraw5\n"
                       "usage 65280\nFailed to open device: /dev/hidraw2\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(countOf(out, "Device opened: "), 2u);
    EXPECT_EQ(countOf(out, "Device or resource busy"), 1u);
}

namespace {
const std::string udevHint =
    " - this user may not open the encoder: install the udev rule packaging/udev/70-oakhollow.rules and re-plug it "
    "(README, \"USB encoders without root\")";
}  // namespace

// Without the udev rule every encoder fails to open once a second: the reason comes once for
// each path, again only when it changes, and nothing more once the device opens.
TEST_F(Usb, AFailedOpenSaysWhyOnceForEachPathAndReason) {
    const HidApiOpenFailure denied{L"Failed to open a device with path '/dev/hidraw1': Permission denied", EACCES};
    const HidApiOpenFailure busy{L"Failed to open a device with path '/dev/hidraw2': Device or resource busy", EBUSY};
    const std::string deniedLine = "Failed to open a device with path '/dev/hidraw1': Permission denied" + udevHint + "\n";
    const std::string busyLine = "Failed to open a device with path '/dev/hidraw2': Device or resource busy\n";
    const std::string failed1 = "usage 65280\nFailed to open device: /dev/hidraw1\n";
    const std::string failed2 = "usage 65280\nFailed to open device: /dev/hidraw2\n";
    auto first = fake.plugUnopenable("/dev/hidraw1", denied);
    first->serial = L"SN1";
    auto second = fake.plugUnopenable("/dev/hidraw2", busy);
    ASSERT_TRUE(usb.usbListener.startLibrary());
    auto enumeratorPass = [&] {
        stdoutCapture.restart();
        usb.usbListener.pass();
        return output();
    };

    EXPECT_EQ(enumeratorPass(), failed1 + deniedLine + failed2 + busyLine);
    EXPECT_EQ(enumeratorPass(), failed1 + failed2);
    EXPECT_EQ(enumeratorPass(), failed1 + failed2);
    // Another reason on one path: that one is said, once.
    fake.refuseOpen("/dev/hidraw2", {L"", EIO});
    EXPECT_EQ(enumeratorPass(), failed1 + failed2 + "Cannot open /dev/hidraw2: Input/output error\n");
    EXPECT_EQ(enumeratorPass(), failed1 + failed2);
    // Back to the first reason: a change too.
    fake.refuseOpen("/dev/hidraw2", busy);
    EXPECT_EQ(enumeratorPass(), failed1 + failed2 + busyLine);
    // The rule installed: the device opens with the Part's lines and nothing new.
    fake.allowOpen("/dev/hidraw1");
    EXPECT_EQ(enumeratorPass(), "usage 65280\nDevice opened: /dev/hidraw1\n" + failed2);
    EXPECT_EQ(enumeratorPass(), failed2);
    usb.refresh();
    EXPECT_EQ(record("/dev/hidraw1").name, "SN1");
    // Unplugged, the path is forgotten: plugged again, it says why again.
    fake.unplug(second);
    EXPECT_EQ(enumeratorPass(), "");
    fake.plugUnopenable("/dev/hidraw2", busy);
    EXPECT_EQ(enumeratorPass(), failed2 + busyLine);
    // Closed after a failed read and refused on its next open: news as well.
    fake.unplug(first);
    usb.pass();
    fake.plugUnopenable("/dev/hidraw1", denied);
    EXPECT_EQ(enumeratorPass(), failed2 + failed1 + deniedLine);  // in the library's order
}

// What the line says: the library's own text, else the error number's, and the way to the
// udev rule whenever the reason is a permission.
TEST_F(Usb, TheOpenFailureLineGivesTheLibrarysTextOrTheErrorAndPointsToTheUdevRuleForAPermission) {
    const struct {
        std::string path;
        HidApiOpenFailure why;
        std::string line;
    } cases[] = {
        {"/dev/hidraw1", {L"Failed to open a device with path '/dev/hidraw1': Permission denied", EACCES},
         "Failed to open a device with path '/dev/hidraw1': Permission denied" + udevHint},
        {"/dev/hidraw2", {L"", EACCES}, "Cannot open /dev/hidraw2: Permission denied" + udevHint},
        {"/dev/hidraw3", {L"", EPERM}, "Cannot open /dev/hidraw3: Operation not permitted" + udevHint},
        {"/dev/hidraw4", {L"Failed to open a device with path '/dev/hidraw4': No such file or directory", ENOENT},
         "Failed to open a device with path '/dev/hidraw4': No such file or directory"},
        {"/dev/hidraw5", {L"", ENXIO}, "Cannot open /dev/hidraw5: No such device or address"},
        // A library that says nothing: the path and that much.
        {"/dev/hidraw6", {L"", 0}, "Cannot open /dev/hidraw6: the HID library gives no reason"},
        // Its text as UTF-8, and only the error number decides the hint.
        {"/dev/hidraw7", {L"Zugriff verweigert \u00e9 %s", EACCES}, "Zugriff verweigert \xc3\xa9 %s" + udevHint},
        {"/dev/hidraw8", {L"Permission denied", EBUSY}, "Permission denied"},
    };
    for (const auto& c : cases) fake.plugUnopenable(c.path, c.why);
    ASSERT_TRUE(usb.usbListener.startLibrary());
    stdoutCapture.restart();
    usb.usbListener.pass();
    std::string expected;
    for (const auto& c : cases) expected += "usage 65280\nFailed to open device: " + c.path + "\n" + c.line + "\n";
    EXPECT_EQ(output(), expected);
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
    EXPECT_EQ(&record("/dev/hidraw3"), original);  // the same record, moved to the new path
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
    // A device that lists two HID paths: each open handle gets the reports of its own.
    auto four = fake.plug("/dev/hidraw4", L"SN1");
    auto two = fake.plug("/dev/hidraw2", L"SN1");
    openAll();
    two->push({0x00, 0x00, 0x00, 0x01});
    four->push({0x00, 0x00, 0x00, 0x02});
    usb.pass();
    ASSERT_EQ(usb.devices.size(), 2u);
    EXPECT_EQ(&usb.devices[0], &record("/dev/hidraw2"));  // made in path order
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
// under another path, at times with a serial number that fails to read at first.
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
        EncoderObject copy(usb.devices.front());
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
                    for (auto& record : usb.devices) (void)record.name.size();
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
            // Every third time its serial number fails to read at first, as a device bouncing
            // on its connector can: the reader's next tries take it back into its record.
            const bool bouncing = i % 3 == 1;
            if (bouncing) {
                std::lock_guard<std::mutex> lock(dev->stateMutex);
                dev->serialReadable = false;
            }
            fake.plug(paths[i % 2], dev);
            usb.usbListener.pass();
            dev->push({0x00, 0x00, 0x00, static_cast<unsigned char>(i + 1)});
            if (bouncing) {
                EXPECT_TRUE(waitUntil([&] { return dev->get(dev->failedSerialReads) > 0; })) << "round " << i;
                std::lock_guard<std::mutex> lock(dev->stateMutex);
                dev->serialReadable = true;
                dev->failedSerialReads = 0;
            }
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

// Run under ThreadSanitizer: two encoders take turns on two paths, each often on the path the
// other has just left, while the reader runs and the GUI's "Blackout" and scan run alongside.
// Each encoder's reports reach its own record only, and there are never more than two records.
TEST(UsbConcurrent, TwoEncodersTakingTurnsOnReusedPathsKeepTheirOwnRecords) {
    FakeHid fake;
    auto a = std::make_shared<FakeDevice>();
    a->serial = L"SN-A";
    auto b = std::make_shared<FakeDevice>();
    b->serial = L"SN-B";
    StdoutCapture out;
    {
        OakhollowUsb usb;
        usb.setHidApi(fake);
        ASSERT_TRUE(usb.usbListener.startLibrary());
        usb.startThread();
        std::atomic<bool> done{false};
        std::thread gui([&] {
            bool unused = true;
            while (!done) {
                for (Oakhollow* record : usb.records()) record->blackout(unused);
                usb.refresh();
                std::this_thread::sleep_for(100us);
            }
        });
        auto valueOf = [&](const std::string& name) {
            for (Oakhollow* record : usb.records())
                if (record->name == name) return record->value.get();
            return -1;
        };

        const char* paths[] = {"/dev/hidraw0", "/dev/hidraw1"};
        int last[2] = {-1, -1};
        for (int i = 0; i < 24; ++i) {
            const int who = i % 2;
            const std::shared_ptr<FakeDevice>& device = who == 0 ? a : b;
            const std::string name = who == 0 ? "SN-A" : "SN-B";
            fake.plug(paths[(i / 2) % 2], device);
            usb.usbListener.pass();
            device->push(positionReport(i + 1));
            EXPECT_TRUE(waitUntil([&] { return valueOf(name) == i + 1; })) << "round " << i;
            last[who] = i + 1;
            // The other encoder's record still holds its own last value.
            if (last[1 - who] > 0) {
                EXPECT_EQ(valueOf(who == 0 ? "SN-B" : "SN-A"), last[1 - who]) << "round " << i;
            }
            fake.unplug(device);
            EXPECT_TRUE(waitUntil([&] { return usb.usbListener.openCount() == 0; })) << "round " << i;
        }
        done = true;
        gui.join();
        usb.stop();
        std::lock_guard<std::mutex> lock(usb.devicesMutex);
        ASSERT_EQ(usb.devices.size(), 2u);
        EXPECT_EQ(usb.devices[0].name, "SN-A");
        EXPECT_EQ(usb.devices[1].name, "SN-B");
    }
    EXPECT_FALSE(a->get(a->overlappingCalls));
    EXPECT_FALSE(b->get(b->overlappingCalls));
    EXPECT_EQ(a->get(a->openHandles), 0);
    EXPECT_EQ(b->get(b->openHandles), 0);
}

TEST(UsbHub, OpenedDeviceIsListedOnTheFirstHubPassAndReadThroughItsCopy) {
    FakeHid fake;
    auto dev = fake.plug("/dev/hidraw0", L"OAK-7");
    StdoutCapture out;
    {
        TestHub t;
        t.addPlaceholder();
        OakhollowUsb& usb = t.hub.oakhollowUsb;
        usb.setHidApi(fake);
        // As set-up does it: the enumerator runs, then the records are made, then the reader.
        usb.usbListener.startThread();
        ASSERT_TRUE(waitUntil([&] { return usb.usbListener.openCount() == 1; }));
        dev->push({0x00, 0x00, 0x12, 0x34});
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

namespace {
// A device known by its serial number on Linux, where a freed /dev/hidrawN goes to the next
// device plugged in: the records, the hub's sources, a camera on the original encoder and the
// commands of each row, driven pass by pass.
class UsbIdentity : public testing::Test {
protected:
    void SetUp() override {
        t.addPlaceholder();
        usb.setHidApi(fake);
        usb.clock = [this] { return now; };
        ASSERT_TRUE(usb.usbListener.startLibrary());
    }
    // An enumerator pass, then a reader pass.
    void plugged() {
        usb.usbListener.pass();
        usb.pass();
    }
    Oakhollow* named(const std::string& name) {
        for (Oakhollow* r : usb.records())
            if (r->name == name) return r;
        return nullptr;
    }
    EncoderObject& source(size_t index) { return *t.hub.encoders.at(index); }
    int cameraFocus() {
        t.hub.sample(t.now);
        return t.hub.cameras.at(0).sample.focusRaw;
    }
    // E6614103E7 on /dev/hidraw0 with a camera on it, at 500; unplugged; then plugged again on
    // the same path with a serial number that does not read, no enumerator pass yet.
    void backWithAnUnreadableSerial() {
        original = fake.plug("/dev/hidraw0", L"E6614103E7");
        plugged();
        t.hub.pass();
        t.addCamera("A", 1, 1, 0);
        old = named("E6614103E7");
        original->push(positionReport(500));
        usb.pass();
        ASSERT_EQ(cameraFocus(), 500);
        fake.unplug(original);
        usb.pass();
        ASSERT_EQ(old->ok.getName(), "Error");
        original->serialReadable = false;
        fake.plug("/dev/hidraw0", original);
    }
    // E6614103E7 on /dev/hidraw3 with a camera on it, at 500; unplugged; then the spare
    // SPARE0099 on /dev/hidraw3, at 777.
    void spareTakesThePath() {
        original = fake.plug("/dev/hidraw3", L"E6614103E7");
        plugged();
        t.hub.pass();
        ASSERT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7"}));
        t.addCamera("A", 1, 1, 0);
        old = named("E6614103E7");
        original->push(positionReport(500, 0x20));
        usb.pass();
        ASSERT_EQ(cameraFocus(), 500);
        fake.unplug(original);
        usb.pass();
        ASSERT_EQ(old->ok.getName(), "Error");

        spare = fake.plug("/dev/hidraw3", L"SPARE0099");
        usb.usbListener.pass();
        spare->push(positionReport(777, 0x80));
        // Opened, its serial number not read yet: nobody's device, so the old row's commands
        // cannot reach it.
        bool unused = true;
        old->blackout(unused);
        source(1).ok.set(true);
        EXPECT_TRUE(spare->writtenReports().empty());
        usb.pass();
    }

    std::vector<Bytes> writesTo(const std::shared_ptr<FakeDevice>& device) { return device->writtenReports(); }

    StdoutCapture stdoutCapture;
    FakeHid fake;  // outlives the hub, whose enumerator ends the library
    TestHub t;
    OakhollowUsb& usb = t.hub.oakhollowUsb;
    std::shared_ptr<FakeDevice> original;
    std::shared_ptr<FakeDevice> spare;
    Oakhollow* old = nullptr;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();  // the reader's clock
};
}  // namespace

TEST_F(UsbIdentity, ASpareOnAReusedPathIsASourceOfItsOwnAndTheOldRecordKeepsItsNameAndValues) {
    spareTakesThePath();
    Oakhollow* fresh = named("SPARE0099");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);
    EXPECT_EQ(fresh->getPath(), "/dev/hidraw3");
    EXPECT_EQ(fresh->value.get(), 777);
    // The old record stays where it was, with its name and last values, and no device.
    ASSERT_EQ(usb.records().size(), 2u);
    EXPECT_EQ(usb.records()[0], old);
    EXPECT_EQ(old->name, "E6614103E7");
    EXPECT_EQ(old->getPath(), "");
    EXPECT_EQ(old->device(), nullptr);
    EXPECT_EQ(old->value.get(), 500);
    EXPECT_EQ(old->blackoutState.load(), 1);
    EXPECT_EQ(old->ok.getName(), "Error");

    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7", "SPARE0099"}));
    // The camera on the original does not follow the spare's ring.
    spare->push(positionReport(778));
    usb.pass();
    EXPECT_EQ(source(2).value.get(), 778);
    EXPECT_EQ(cameraFocus(), 500);

    // Each row's commands: the old one has no device; the spare's reach the spare.
    bool unused = true;
    source(1).ok.set(true);
    old->blackout(unused);
    EXPECT_TRUE(writesTo(spare).empty());
    source(2).ok.set(true);
    EXPECT_EQ(writesTo(spare), std::vector<Bytes>{outputReport(0x80)});
    EXPECT_TRUE(writesTo(original).empty());
}

TEST_F(UsbIdentity, TheOriginalBackOnAnotherPathTakesOverItsRecordAndCommandsReachTheRightDevice) {
    spareTakesThePath();
    fake.plug("/dev/hidraw8", original);
    usb.usbListener.pass();
    original->push(positionReport(600));
    usb.pass();
    EXPECT_EQ(named("E6614103E7"), old);
    EXPECT_EQ(old->getPath(), "/dev/hidraw8");
    EXPECT_EQ(usb.records().size(), 2u);
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7", "SPARE0099"}));
    EXPECT_EQ(source(1).value.get(), 600);
    EXPECT_EQ(cameraFocus(), 600);
    // Both keep moving, each in its own row.
    original->push(positionReport(601));
    spare->push(positionReport(779));
    usb.pass();
    EXPECT_EQ(cameraFocus(), 601);
    EXPECT_EQ(source(2).value.get(), 779);

    // The old row's status button flashes the original, not the spare; "Blackout" reaches
    // each device once.
    source(1).ok.set(true);
    EXPECT_EQ(writesTo(original), std::vector<Bytes>{outputReport(0x80)});
    EXPECT_TRUE(writesTo(spare).empty());
    bool unused = true;
    for (Oakhollow* r : usb.records()) r->blackout(unused);  // as "Blackout" does
    EXPECT_EQ(writesTo(original), (std::vector<Bytes>{outputReport(0x80), outputReport(0x20)}));
    EXPECT_EQ(writesTo(spare), std::vector<Bytes>{outputReport(0x20)});

    // The spare leaves and the original goes back to /dev/hidraw3: still two records.
    fake.unplug(spare);
    fake.unplug(original);
    usb.pass();
    fake.plug("/dev/hidraw3", original);
    usb.usbListener.pass();
    original->push(positionReport(650));
    usb.pass();
    EXPECT_EQ(old->getPath(), "/dev/hidraw3");
    EXPECT_EQ(named("SPARE0099")->getPath(), "");
    EXPECT_EQ(usb.records().size(), 2u);
    EXPECT_EQ(cameraFocus(), 650);
}

TEST_F(UsbIdentity, DevicesWithoutASerialNumberAreSourcesNamedByTheirPaths) {
    auto first = fake.plug("/dev/hidraw1", L"");
    auto second = fake.plug("/dev/hidraw2", L"");
    auto unreadable = fake.plug("/dev/hidraw3", L"X");
    unreadable->serialReadable = false;
    fake.plug("/dev/hidraw4", L"SN4");
    plugged();
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "/dev/hidraw1", "/dev/hidraw2", "SN4"}));
    first->push(positionReport(11));
    second->push(positionReport(22));
    usb.pass();
    EXPECT_EQ(source(1).value.get(), 11);
    EXPECT_EQ(source(2).value.get(), 22);
    // A serial number that keeps failing: the path names the device after serialPatience.
    unreadable->push(positionReport(33));
    now += OakhollowUsb::serialPatience;
    usb.pass();
    usb.pass();
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(),
              (std::vector<std::string>{"None", "/dev/hidraw1", "/dev/hidraw2", "SN4", "/dev/hidraw3"}));
    EXPECT_EQ(source(4).value.get(), 33);
}

// A loose connector: the encoder drops and is opened again on its own path, where its serial
// number fails to read. It is not another device: its record waits, and takes it back once the
// number reads.
TEST_F(UsbIdentity, AFailedSerialReadAtAReopenKeepsTheDevicesOwnRecordAndTheCameraFollowsItAgain) {
    backWithAnUnreadableSerial();
    usb.usbListener.pass();
    original->push(positionReport(600));
    usb.pass();
    // Nobody's for now: no new record or source, the old record keeps its path, and neither its
    // reports nor the old row's commands go through.
    EXPECT_EQ(usb.records().size(), 1u);
    EXPECT_EQ(old->getPath(), "/dev/hidraw0");
    EXPECT_EQ(old->device(), nullptr);
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7"}));
    EXPECT_EQ(cameraFocus(), 500);
    source(1).ok.set(true);
    EXPECT_TRUE(writesTo(original).empty());

    // The number reads at the reader's next try, with no new opening by the enumerator.
    original->serialReadable = true;
    now += OakhollowUsb::serialRetryStep;
    usb.pass();
    EXPECT_EQ(named("E6614103E7"), old);
    EXPECT_NE(old->device(), nullptr);
    EXPECT_EQ(cameraFocus(), 600);  // the report that waited in the queue
    original->push(positionReport(601));
    usb.pass();
    EXPECT_EQ(cameraFocus(), 601);
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7"}));
    EXPECT_EQ(usb.records().size(), 1u);
    source(1).ok.set(true);
    EXPECT_EQ(writesTo(original), std::vector<Bytes>{outputReport(0x80)});
    // A "Save Settings" now writes the sources the hub lists: the path is not among them.
}

// The patience is counted on one open handle: a device that drops again starts it anew, and
// only one whose number keeps failing on a handle that stays open is named by its path.
TEST_F(UsbIdentity, OnlyASerialThatKeepsFailingOnOneHandleForThePatienceNamesTheDeviceByItsPath) {
    backWithAnUnreadableSerial();
    plugged();

    now += OakhollowUsb::serialPatience - OakhollowUsb::serialRetryStep;
    usb.pass();
    EXPECT_EQ(usb.records().size(), 1u);
    // It drops once more, as the patience runs out: the reader's next try finds it gone and
    // closes the handle, which no record reads, for the enumerator to open again.
    fake.unplug(original);
    now += OakhollowUsb::serialRetryStep;
    usb.pass();
    EXPECT_EQ(usb.usbListener.openCount(), 0u);
    EXPECT_EQ(usb.records().size(), 1u);
    // Back: a new handle, a new wait.
    fake.plug("/dev/hidraw0", original);
    plugged();
    now += OakhollowUsb::serialPatience - OakhollowUsb::serialRetryStep;
    usb.pass();
    EXPECT_EQ(usb.records().size(), 1u);
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7"}));

    // Failing for the whole patience on this handle: the path is all it gives.
    now += OakhollowUsb::serialRetryStep;
    original->push(positionReport(700));
    usb.pass();
    usb.pass();
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "E6614103E7", "/dev/hidraw0"}));
    EXPECT_EQ(source(2).value.get(), 700);
    EXPECT_EQ(old->getPath(), "");
    EXPECT_EQ(cameraFocus(), 500);
}

namespace {
// Sees the source list as the hub thread starts: a source not listed by then would come only
// with the hub thread's first pass, which may follow the settings load.
struct HubWatchingItsStart : EncoderManager {
    ~HubWatchingItsStart() override { waitForThread(true); }
    void threadedFunction() override {
        {
            std::lock_guard<std::mutex> lock(startMutex);
            namesAtStart = sourceNames();
            started = true;
        }
        EncoderManager::threadedFunction();
    }
    std::mutex startMutex;
    std::vector<std::string> namesAtStart;
    bool started = false;
};
}  // namespace

TEST(UsbHub, RecordsOfTheSetUpsWaitAreListedWhenTheSetUpReturns) {
    REQUIRE_LOOPBACK_NAMESPACE();
    TempDataFolder data("usb-setup");
    ASSERT_TRUE(data.ok());
    FakeHid fake;
    fake.plug("/dev/hidraw1", L"SN-B");
    fake.plug("/dev/hidraw0", L"SN-A");
    StdoutCapture out;
    std::vector<std::string> log;
    RecordingSink mirva2("mirva2", log);
    RecordingSink osc("osc", log);
    {
        HubWatchingItsStart hub;
        hub.mirva2Output = &mirva2;
        hub.oscOutput = &osc;
        hub.oakhollowUsb.setHidApi(fake);
        // The set-up's wait, which ends once the enumerator has opened both devices.
        hub.setupWait = [&hub](std::chrono::nanoseconds) {
            waitUntil([&] { return hub.oakhollowUsb.usbListener.openCount() == 2; });
        };
        hub.setup();
        const std::vector<std::string> listed{"None", "SN-A", "SN-B"};  // in path order
        EXPECT_EQ(hub.sourceNames(), listed);
        ASSERT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> lock(hub.startMutex);
            return hub.started;
        }));
        std::lock_guard<std::mutex> lock(hub.startMutex);
        EXPECT_EQ(hub.namesAtStart, listed);
    }
}

TEST(UsbSystemLibrary, NoDeviceAttachedOpensNothing) {
    HidApiSystem api;
    ASSERT_EQ(api.init(), 0);
    auto first = api.enumerate(0x2E8A, 0xF00A);
    auto second = api.enumerate(0x239A, 0xCAFE);
    if (!first.empty() || !second.empty()) GTEST_SKIP() << "an encoder is attached to this machine";
    EXPECT_EQ(api.openPath("/dev/hidraw-none"), nullptr);
    // hidapi's hidraw backend says why, with the path, and the open's errno is kept.
    HidApiOpenFailure why = api.lastOpenFailure();
    EXPECT_EQ(why.errorNumber, ENOENT);
    EXPECT_NE(why.text.find(L"/dev/hidraw-none"), std::wstring::npos);
    EXPECT_NE(why.text.find(L"No such file or directory"), std::wstring::npos);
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
