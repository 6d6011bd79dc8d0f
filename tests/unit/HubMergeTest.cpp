/*
 * Tests how hub passes merge device records into the source list behind the placeholder "None":
 * the pending Mirva 2 keys, the USB records and the Kettlefin records. Each test builds its
 * records through the fixture's helpers, runs one or more passes, then checks the list's names and
 * order. It also checks the kept indices and that a listed copy shares its value with the device
 * record.
 */
#include <gtest/gtest.h>

#include "HubTestSupport.h"
#include "LogCapture.h"

namespace {
// Each test starts with only "None" at index 0, and stdout stays captured from SetUp to TearDown.
class HubMerge : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();  // records print their labels when built
        t.addPlaceholder();
    }
    void TearDown() override { testing::internal::GetCapturedStdout(); }

    std::vector<std::string> names() { return t.hub.sourceNames(); }
    // Fills the keyed record, then queues its key and raises the pending flag; the one-pass test
    // checks that a pass clears both.
    void addMirva2(const std::string& key, int value) {
        auto& rec = t.hub.mirva2Listener.devices[key];
        rec.name = key;
        rec.value.set(value);
        t.hub.mirva2Listener.newDeviceKeys.push_back(key);
        t.hub.mirva2Listener.newDevicesPending = true;
    }
    // A record as a refresh makes it: after the ones made before.
    void addUsb(const std::string& path, const std::string& serial) {
        auto& rec = t.hub.oakhollowUsb.devices.emplace_back();
        rec.path = path;
        rec.name = serial;
    }
    void addKettlefin(const std::string& id) {
        t.hub.kettlefin1Listener.devices.emplace_back();
        t.hub.kettlefin1Listener.devices.back().name = id;
    }
    TestHub t;
};
}  // namespace

TEST_F(HubMerge, OnlyThePlaceholderWithoutDevicesAndNoLogFlood) {
    LogCapture log;
    // Sockets never opened: the passes must not report them again and again.
    for (int i = 0; i < 100; ++i) t.hub.pass();
    EXPECT_EQ(names(), std::vector<std::string>{"None"});
    // The streamed message is built only when the expectation fails, so front() is read only on a
    // non-empty list.
    EXPECT_TRUE(log.lines().empty()) << log.lines().front();
}

TEST_F(HubMerge, AllNewMirva2KeysTakenInOnePass) {
    addMirva2("1@10.0.0.7", 5);
    addMirva2("3@10.0.0.7", 6);
    t.hub.pass();
    EXPECT_EQ(names(), (std::vector<std::string>{"None", "1@10.0.0.7", "3@10.0.0.7"}));
    EXPECT_FALSE(t.hub.mirva2Listener.newDevicesPending);
    EXPECT_TRUE(t.hub.mirva2Listener.newDeviceKeys.empty());
    // The copy shares the record's value.
    t.hub.mirva2Listener.devices["3@10.0.0.7"].value.set(77);
    EXPECT_EQ(t.hub.encoders[2]->value.get(), 77);
}

TEST_F(HubMerge, UsbAndNetworkNamesAlreadyListedAreNotCopiedAgain) {
    addUsb("/dev/hidraw1", "SN-B");
    addUsb("/dev/hidraw0", "SN-A");
    t.hub.pass();
    EXPECT_EQ(names(), (std::vector<std::string>{"None", "SN-B", "SN-A"}));  // the records' order

    addUsb("/dev/hidraw9", "SN-A");  // same device under a new path
    addKettlefin("K1");
    addKettlefin("K1");
    addKettlefin("SN-B");
    t.hub.pass();
    EXPECT_EQ(names(), (std::vector<std::string>{"None", "SN-B", "SN-A", "K1"}));
    // The counts follow records, not listed names: three USB records and three Kettlefin records,
    // though only K1 was new.
    EXPECT_EQ(t.hub.lastUsbCount, 3);
    EXPECT_EQ(t.hub.lastKettlefinCount, 3);

    // The listed K1 is the first record of that id.
    t.hub.kettlefin1Listener.devices[0].value.set(11);
    t.hub.kettlefin1Listener.devices[1].value.set(22);
    EXPECT_EQ(t.hub.encoders[3]->value.get(), 11);
}

TEST_F(HubMerge, EarlierIndicesNeverChange) {
    addMirva2("LensA@127.0.0.1", 1);
    t.hub.pass();
    EncoderObject* first = t.hub.encoders[1].get();
    for (int i = 0; i < 50; ++i) {
        addUsb("/dev/hidraw" + std::to_string(100 + i), "U" + std::to_string(i));
        addKettlefin("K" + std::to_string(i));
        addMirva2("D" + std::to_string(i) + "@127.0.0.1", i);
        t.hub.pass();
    }
    // 152 is 1 placeholder, plus LensA, plus 50 each of USB, Kettlefin and Mirva 2 sources.
    ASSERT_EQ(t.hub.sourceCount(), 152u);
    EXPECT_EQ(t.hub.encoders[0]->name, "None");
    EXPECT_EQ(t.hub.encoders[1].get(), first);
    EXPECT_EQ(t.hub.encoders[1]->name, "LensA@127.0.0.1");
    // D0 sits at index 2, so within that pass its Mirva 2 key was merged before the USB and
    // Kettlefin records added with it.
    EXPECT_EQ(t.hub.encoders[2]->name, "D0@127.0.0.1");
}

TEST_F(HubMerge, CopiedButtonRunsDeviceCommand) {
    addKettlefin("K7");
    t.hub.pass();
    ASSERT_EQ(t.hub.sourceCount(), 2u);
    // Device objects never move while more are added behind them.
    Kettlefin1* device = &t.hub.kettlefin1Listener.devices[0];
    for (int i = 0; i < 100; ++i) addKettlefin("more" + std::to_string(i));
    EXPECT_EQ(device, &t.hub.kettlefin1Listener.devices[0]);
    // A write through the hub's copy shows up in the device record, so the copy shares the
    // record's value.
    t.hub.encoders[1]->value.set(99);
    EXPECT_EQ(device->value.get(), 99);
}
