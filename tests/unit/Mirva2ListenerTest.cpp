// The Mirva 2 listener against real multicast on port 60607. These tests open the server's
// fixed port and send to the group, so they run only inside a private network namespace.
#include <algorithm>
#include <climits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/NetTestSupport.h"
#include "LogCapture.h"
#include "Mirva2Listener.h"

namespace {

// Every send in these tests goes to this group and port, and the listener, the watcher and the
// peers all use it.
const char* const kGroup = "236.12.12.12";
const unsigned short kPort = 60607;
// The listener multicasts exactly this text at set-up and after a device announcement. Its length,
// 215 bytes, is the number set-up prints after the listening line.
const std::string kDefinition =
    "{\"EOF\":\"Cg==\",\"HostApplication\":\"MIRVA Server\",\"PollPacket\":\"JGcK\",\"ProtocolName\":"
    "\"Teska Encoder\",\"ProtocolType\":\"rs232\",\"ProtocolVersion\":\"2.0.0\",\"SendCondition\":0,"
    "\"StartPacket\":\"JGcK\",\"type\":\"protocol_definition\"}";

// The raw value is spliced in unquoted, so callers can pass numbers, literals, quoted text or
// arrays as the JSON value. The default timecode is the same one the fixture's sync marker sends.
std::string zarn(const std::string& name, const std::string& raw, const std::string& timecode = "Free Run") {
    return "{\"type\":\"zarn_encoder\",\"DeviceName\":\"" + name + "\",\"RawValue\":" + raw + ",\"Timecode\":\"" +
           timecode + "\"}";
}

// One interface entry of a device report. Only the default command gets its reading stored; the
// report with another command shows its timecode still applies.
std::string encoderInterface(const std::string& data, const std::string& command = "JGcK") {
    return "{\"Protocol\":\"Teska Encoder\",\"sentCommand\":\"" + command + "\",\"Data\":\"" + data + "\"}";
}

// Trailing spaces are ignored by JSON parsing, so this gives an exact datagram size without
// changing the content. A size shorter than the text would cut it instead.
std::string padTo(std::string text, size_t size) {
    text.resize(size, ' ');
    return text;
}

// Each test gets a watcher bound to the listener's port and joined to the group, a peer that sends
// to the group, and a listener set up on every address. What set-up printed is kept for the first
// test.
class Mirva2MulticastTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_LOOPBACK_NAMESPACE();
        // Joined before the listener starts, to see its first "protocol_definition".
        ASSERT_TRUE(watcher.bind("0.0.0.0", kPort));
        ASSERT_TRUE(watcher.join(kGroup));
        testing::internal::CaptureStdout();
        listener.setup("0.0.0.0");
        setupOutput = testing::internal::GetCapturedStdout();
    }

    void send(const std::string& bytes) { ASSERT_TRUE(peer.sendTo(kGroup, kPort, bytes)); }

    // Sends a marker reading and updates until it has arrived: everything sent before it has
    // then been handled. The marker carries the timecode that the test expects to stand.
    void sync(const std::string& timecode = "Free Run") {
        // Each marker carries a new value, so a record left over from an earlier sync can't end
        // the wait. The marker is itself a device, which is why record counts below include it.
        ++markerValue;
        send(zarn("marker", std::to_string(markerValue), timecode));
        const std::string key = "marker@127.0.0.1";
        // The timecode is recorded after every update pass, so a rejected datagram that set a bad
        // timecode even briefly would still be caught.
        bool arrived = nettest::pumpUntil(
            [&] {
                listener.update();
                timecodesSeen.insert(listener.timecode);
            },
            [&] {
                auto it = listener.devices.find(key);
                return it != listener.devices.end() && it->second.value.get() == markerValue;
            });
        ASSERT_TRUE(arrived) << "the listener stopped handling datagrams";
    }

    bool has(const std::string& key) const { return listener.devices.count(key) != 0; }
    int valueOf(const std::string& key) { return listener.devices.at(key).value.get(); }
    // The marker becomes pending on its first sync, so it is filtered out to compare only the
    // devices a test created. Order follows newDeviceKeys.
    std::vector<std::string> pendingKeysWithoutMarker() const {
        std::vector<std::string> keys;
        for (const auto& k : listener.newDeviceKeys)
            if (k != "marker@127.0.0.1") keys.push_back(k);
        return keys;
    }

    nettest::Peer watcher;
    nettest::Peer peer;
    Mirva2Listener listener;
    std::string setupOutput;
    std::set<std::string> timecodesSeen;
    int markerValue = 0;
};

TEST_F(Mirva2MulticastTest, StartAnnouncesTheProtocolOnceAndIgnoresItsOwnEcho) {
    // The second line matches the byte count of the definition checked below.
    EXPECT_EQ(setupOutput, "listening on 0.0.0.0\n215\n");
    std::string datagram;
    ASSERT_TRUE(watcher.receive(datagram, 2000));
    EXPECT_EQ(datagram, kDefinition);
    EXPECT_EQ(datagram.size(), 215u);

    // The definition came back to the listener's own receiver as well; it creates nothing.
    sync();
    // The single record is the sync marker.
    EXPECT_EQ(listener.devices.size(), 1u);
    EXPECT_EQ(listener.timecode, "Free Run");
    // With the timecode "Free Run" the mode flag stays false; the next test shows another timecode
    // turns it on.
    EXPECT_FALSE(listener.timecodeMode);
}

TEST_F(Mirva2MulticastTest, DeviceAnnouncementSendsTheDefinitionAgain) {
    std::string datagram;
    ASSERT_TRUE(watcher.receive(datagram, 2000));  // the one of set-up

    // Capture spans both the announcement and the sync, so the listener's message and the byte
    // count end up in one output.
    testing::internal::CaptureStdout();
    send("{\"type\":\"device_announcement\"}");
    int definitions = 0;
    // Drains the watcher on each pass and counts only exact copies of the definition; the loop
    // ends at the first one.
    nettest::pumpUntil(
        [&] {
            listener.update();
            std::string seen;
            while (watcher.receive(seen, 0))
                if (seen == kDefinition) ++definitions;
        },
        [&] { return definitions > 0; });
    // Makes sure the announcement and everything before it has been handled before the output is
    // read.
    sync();
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(definitions, 1);
    EXPECT_NE(output.find("New Device Connected\n215\n"), std::string::npos) << output;
}

TEST_F(Mirva2MulticastTest, ZarnEncoderCreatesThenUpdatesItsRecordAndFollowsTheTimecode) {
    send(zarn("LensA", "512"));
    sync();
    ASSERT_TRUE(has("LensA@127.0.0.1"));
    EncoderObject& record = listener.devices.at("LensA@127.0.0.1");
    // The key and the record's name are the device name joined to the sender's address with "@".
    EXPECT_EQ(record.name, "LensA@127.0.0.1");
    EXPECT_EQ(record.value.get(), 512);
    // A new record starts on map position 0.
    EXPECT_EQ(record.mapIndex.get(), 0);
    EXPECT_FALSE(listener.timecodeMode);
    // Nothing in these tests clears the flag or the key list, so they build up across syncs.
    EXPECT_TRUE(listener.newDevicesPending);
    EXPECT_EQ(pendingKeysWithoutMarker(), std::vector<std::string>{"LensA@127.0.0.1"});

    send(zarn("LensA", "513", "01:00:00:01"));
    // The marker repeats the new timecode, so the sync itself doesn't set the timecode back to
    // "Free Run" before the checks.
    sync("01:00:00:01");
    EXPECT_EQ(&listener.devices.at("LensA@127.0.0.1"), &record) << "records never move";
    EXPECT_EQ(record.value.get(), 513);
    EXPECT_EQ(listener.timecode, "01:00:00:01");
    EXPECT_TRUE(listener.timecodeMode);
    // A known device adds no key again.
    EXPECT_EQ(pendingKeysWithoutMarker(), std::vector<std::string>{"LensA@127.0.0.1"});

    // The type is compared byte for byte.
    send("{\"type\":\"Zarn_encoder\",\"DeviceName\":\"LensA\",\"RawValue\":1,\"Timecode\":\"BAD\"}");
    // The record still holds 513, and timecodesSeen shows the mismatched type never applied BAD,
    // not even between passes.
    sync("01:00:00:01");
    EXPECT_EQ(record.value.get(), 513);
    EXPECT_EQ(timecodesSeen.count("BAD"), 0u);
}

TEST_F(Mirva2MulticastTest, RawValueIsReadAsA32BitInteger) {
    struct Case {
        const char* raw;
        bool stored;
        int expected;
    };
    // Fractions are cut toward zero and booleans read as 1 or 0. Text, null, arrays, objects and
    // anything outside the int range are dropped whole, never clamped or wrapped.
    const std::vector<Case> cases = {
        {"512", true, 512},
        {"12.7", true, 12},
        {"-3.5", true, -3},
        {"true", true, 1},
        {"false", true, 0},
        {"2147483647", true, INT_MAX},
        {"-2147483648", true, INT_MIN},
        {"2147483647.9", true, INT_MAX},
        {"\"12\"", false, 0},
        {"null", false, 0},
        {"[1]", false, 0},
        {"{}", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"4294967808", false, 0},  // would wrap to 512
        {"1e20", false, 0},
        {"1e400", false, 0},
    };
    // Each case uses a fresh name, so a missing record means that one datagram was dropped. A
    // dropped case carries its own bad timecode.
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::string name = "raw" + std::to_string(i);
        std::string badTimecode = "BAD" + std::to_string(i);
        send(zarn(name, c.raw, c.stored ? "Free Run" : badTimecode));
        sync();
        std::string key = name + "@127.0.0.1";
        if (c.stored) {
            ASSERT_TRUE(has(key)) << c.raw;
            EXPECT_EQ(valueOf(key), c.expected) << c.raw;
        } else {
            EXPECT_FALSE(has(key)) << c.raw;
            // The datagram was dropped before it could set the timecode.
            EXPECT_EQ(timecodesSeen.count(badTimecode), 0u) << c.raw;
        }
    }
}

TEST_F(Mirva2MulticastTest, DeviceReportStoresTheDecodedReadingOfEachEncoderInterface) {
    // A report interface's key is its position in the list counted from 1, plus the sender. So the
    // second entry here is key 2, and the first, with another protocol, makes no key 1.
    send("{\"type\":\"device_report\",\"Timecode\":\"Free Run\",\"interfaces\":[{\"Protocol\":\"Other\"},"
         "{\"Protocol\":\"Teska Encoder\",\"sentCommand\":\"JGcK\",\"Data\":\"MTIzCg==\"}]}");
    sync();
    EXPECT_FALSE(has("1@127.0.0.1"));
    ASSERT_TRUE(has("2@127.0.0.1"));
    EXPECT_EQ(valueOf("2@127.0.0.1"), 123);

    // An object's members are taken in ascending order of their keys: a is 1, b is 2.
    send("{\"type\":\"device_report\",\"Timecode\":\"Free Run\",\"interfaces\":{\"b\":" + encoderInterface("NTU1") +
         ",\"a\":" + encoderInterface("NDQ0") + "}}");
    sync();
    EXPECT_EQ(valueOf("1@127.0.0.1"), 444);
    EXPECT_EQ(valueOf("2@127.0.0.1"), 555);
    // The new key 1 and the known key 2 in one message: the new one stays pending.
    EXPECT_EQ(pendingKeysWithoutMarker(), (std::vector<std::string>{"2@127.0.0.1", "1@127.0.0.1"}));
    EXPECT_TRUE(listener.newDevicesPending);

    // Another command sets the timecode but stores nothing.
    send("{\"type\":\"device_report\",\"Timecode\":\"02:00:00:00\",\"interfaces\":[" +
         encoderInterface("OTk5", "XXXX") + "]}");
    sync("02:00:00:00");
    // Still 444: the only interface used another command, so key 1 was not written.
    EXPECT_EQ(valueOf("1@127.0.0.1"), 444);
    EXPECT_TRUE(timecodesSeen.count("02:00:00:00"));

    // Without a timecode the first encoder interface already fails: nothing changes.
    send("{\"type\":\"device_report\",\"interfaces\":[" + encoderInterface("OTk5") + "]}");
    sync();
    EXPECT_EQ(valueOf("1@127.0.0.1"), 444);

    // A second interface without a protocol keeps what the first stored and ends the message.
    send("{\"type\":\"device_report\",\"Timecode\":\"Free Run\",\"interfaces\":[" + encoderInterface("Nzc3") +
         ",{\"Data\":\"MQ==\"}," + encoderInterface("ODg4") + "]}");
    sync();
    // The first interface stored 777 before the second one, which has no protocol, ended the
    // report. So the third interface's 888 never became key 3.
    EXPECT_EQ(valueOf("1@127.0.0.1"), 777);
    EXPECT_FALSE(has("3@127.0.0.1"));

    // Both key forms share one space.
    send(zarn("2", "9"));
    sync();
    EXPECT_EQ(valueOf("2@127.0.0.1"), 9);
    // Updating key 2 through a reading adds no new pending key.
    EXPECT_EQ(pendingKeysWithoutMarker(), (std::vector<std::string>{"2@127.0.0.1", "1@127.0.0.1"}));
}

TEST_F(Mirva2MulticastTest, DataDecodesPaddedUnpaddedAndUnusableText) {
    struct Case {
        const char* data;
        int expected;
    };
    const std::vector<Case> cases = {
        {"MTIzCg==", 123},  // "123\n"
        {"MTIzCg", 123},    // the same without "="
        {"MTIz", 123},      // "123"
        {"ICA3Cg==", 7},    // "  7\n"
        {"LTQy", -42},      // "-42"
        {"YWJj", 0},        // "abc"
        {"", 0},
        {"!!!!", 0},        // outside the alphabet
        {"MTI*", 0},
        {"OTk5OTk5OTk5OTk5", INT_MAX},  // "999999999999" saturates
        {"NTY=", 56},       // after the unusable ones: still handled
    };
    // All cases go into one report, so each key is its case index plus one, and an unusable entry
    // does not stop the ones after it.
    std::string interfaces;
    for (const auto& c : cases) interfaces += (interfaces.empty() ? "" : ",") + encoderInterface(c.data);
    send("{\"type\":\"device_report\",\"Timecode\":\"Free Run\",\"interfaces\":[" + interfaces + "]}");
    sync();
    for (size_t i = 0; i < cases.size(); ++i) {
        std::string key = std::to_string(i + 1) + "@127.0.0.1";
        ASSERT_TRUE(has(key)) << cases[i].data;
        EXPECT_EQ(valueOf(key), cases[i].expected) << cases[i].data;
    }
}

TEST_F(Mirva2MulticastTest, HostileDatagramsLeaveTheListenerRunningAndEarlierEffectsInPlace) {
    send(zarn("Before", "1"));
    sync();
    ASSERT_TRUE(has("Before@127.0.0.1"));

    // Exactly 1000 bytes is accepted and 1001 is not, which pins the receive limit between the
    // two.
    const std::string valid1000 = padTo(zarn("Big1000", "7"), 1000);
    const std::string unterminated1000 = padTo("{\"type\":\"zarn_encoder\",\"DeviceName\":\"", 1000);
    std::string unterminated = unterminated1000;
    // Filling with 'a' instead of spaces keeps the text open up to the last byte, with no closing
    // quote.
    std::replace(unterminated.begin(), unterminated.end(), ' ', 'a');
    // Nesting 500 and 400 levels deep must be rejected without stopping the listener; neither
    // creates a record.
    const std::string deepArray = std::string(500, '[') + std::string(500, ']');
    const std::string deepField = "{\"type\":\"zarn_encoder\",\"DeviceName\":\"Deep\",\"Timecode\":\"BAD\",\"RawValue\":" +
                                  std::string(400, '[') + std::string(400, ']') + "}";
    struct Row {
        const char* what;
        std::string bytes;
        const char* createdKey;  // null: nothing is created
        int value;
    };
    // Every row that must be rejected carries the timecode BAD wherever it has one. A single check
    // after each row then proves that no rejected datagram got as far as setting the timecode.
    const std::vector<Row> rows = {
        {"not JSON", "hello", nullptr, 0},
        {"cut short", "{\"type\":\"zarn_encoder\"", nullptr, 0},
        {"an array", "[" + zarn("InArray", "1", "BAD") + "]", nullptr, 0},
        {"a number", "42", nullptr, 0},
        {"a text", "\"zarn_encoder\"", nullptr, 0},
        {"empty object", "{}", nullptr, 0},
        {"type a number", "{\"type\":5}", nullptr, 0},
        {"name a number", "{\"type\":\"zarn_encoder\",\"DeviceName\":7,\"RawValue\":1,\"Timecode\":\"BAD\"}", nullptr, 0},
        {"timecode missing", "{\"type\":\"zarn_encoder\",\"DeviceName\":\"NoTc\",\"RawValue\":1}", nullptr, 0},
        {"timecode a number", "{\"type\":\"zarn_encoder\",\"DeviceName\":\"NumTc\",\"RawValue\":1,\"Timecode\":1}",
         nullptr, 0},
        {"interfaces a text", "{\"type\":\"device_report\",\"Timecode\":\"BAD\",\"interfaces\":\"x\"}", nullptr, 0},
        {"interface a number",
         "{\"type\":\"device_report\",\"Timecode\":\"BAD\",\"interfaces\":[1," + encoderInterface("MQ==") + "]}",
         nullptr, 0},
        {"data a number",
         "{\"type\":\"device_report\",\"Timecode\":\"Free Run\",\"interfaces\":[{\"Protocol\":\"Teska Encoder\","
         "\"sentCommand\":\"JGcK\",\"Data\":5}]}",
         nullptr, 0},
        {"invalid UTF-8", zarn("Bad\xff\xfe", "1", "BAD"), nullptr, 0},
        {"1000 bytes, no NUL", valid1000, "Big1000@127.0.0.1", 7},
        {"1000 bytes of an unterminated text", unterminated, nullptr, 0},
        {"1001 bytes", padTo(zarn("Big1001", "7"), 1001), nullptr, 0},
        {"NUL after the object", zarn("Nul", "5") + std::string(1, '\0') + "garbage{[", "Nul@127.0.0.1", 5},
        {"NUL inside the text", "{\"type\":\"zarn_encoder\",\"DeviceName\":\"Cut" + std::string(1, '\0') + "x\"}",
         nullptr, 0},
        {"NUL first", std::string(1, '\0') + zarn("NulFirst", "1", "BAD"), nullptr, 0},
        {"empty datagram", "", nullptr, 0},
        {"deep array", deepArray, nullptr, 0},
        {"deep field", deepField, nullptr, 0},
        {"a second value after the object", zarn("Twice", "1", "BAD") + "{}", nullptr, 0},
    };
    // The socket reports the over-long datagram; keep the log quiet.
    LogCapture log;
    // A sync follows each row, so a row that stopped the listener fails right there, not in a
    // later row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        send(row.bytes);
        sync();
        if (row.createdKey) {
            ASSERT_TRUE(has(row.createdKey));
            EXPECT_EQ(valueOf(row.createdKey), row.value);
        }
        EXPECT_EQ(timecodesSeen.count("BAD"), 0u);
    }
    EXPECT_EQ(valid1000.size(), 1000u);
    EXPECT_TRUE(log.contains("EMSGSIZE")) << "the 1001-byte datagram was dropped by the receive";

    // Only the earlier record, the marker and the two rows with a created key left records behind.
    std::set<std::string> keys;
    for (const auto& entry : listener.devices) keys.insert(entry.first);
    EXPECT_EQ(keys, (std::set<std::string>{"Before@127.0.0.1", "marker@127.0.0.1", "Big1000@127.0.0.1",
                                           "Nul@127.0.0.1"}));
    EXPECT_EQ(valueOf("Before@127.0.0.1"), 1);
    EXPECT_EQ(listener.timecode, "Free Run");
}

// A chosen adapter (a second loopback address stands for it): the definition leaves from that
// address, and the group still reaches the receiver, which a bind to the address would stop.
TEST(Mirva2ListenerTest, OnAChosenInterfaceTheGroupStillArrivesAndTheDefinitionLeavesFromIt) {
    REQUIRE_LOOPBACK_NAMESPACE();
    // The watcher binds every address and joins the group, so it sees whatever source address the
    // listener's send uses.
    nettest::Receiver watcher("0.0.0.0", kPort, kGroup);
    ASSERT_TRUE(watcher.ok() && watcher.isMember());
    Mirva2Listener listener;
    testing::internal::CaptureStdout();
    listener.setup("127.0.0.2");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "listening on 127.0.0.2\n215\n");

    std::optional<nettest::Datagram> definition = watcher.next();
    ASSERT_TRUE(definition.has_value());
    EXPECT_EQ(definition->bytes, kDefinition);
    // The definition must leave from the chosen address and from the listener's own port.
    EXPECT_EQ(definition->fromAddress, "127.0.0.2");
    EXPECT_EQ(definition->fromPort, kPort);
    EXPECT_EQ(definition->toAddress, kGroup);

    nettest::Peer peer;
    // A new datagram goes out on every pass, so one lost datagram does not end the test; twenty
    // updates per pass drain whatever has arrived.
    bool arrived = nettest::pumpUntil(
        [&] {
            ASSERT_TRUE(peer.sendTo(kGroup, kPort, zarn("Lens", "77")));
            for (int i = 0; i < 20; ++i) listener.update();
        },
        [&] { return listener.devices.count("Lens@127.0.0.1") != 0; });
    ASSERT_TRUE(arrived) << "the group's readings did not reach the listener";
    EXPECT_EQ(listener.devices.at("Lens@127.0.0.1").value.get(), 77);
}

// Without sockets: what set-up would have opened is missing.
TEST(Mirva2ListenerTest, WithoutSocketsNothingIsSentOrReceived) {
    // Never set up, so it has no sockets.
    Mirva2Listener listener;
    LogCapture log;
    testing::internal::CaptureStdout();
    listener.sendProtocolDefinition();
    for (int i = 0; i < 100; ++i) listener.update();
    std::string output = testing::internal::GetCapturedStdout();
    // The only line is -1, printed where a sent definition would print its length of 215.
    EXPECT_EQ(output, "-1\n");
    EXPECT_TRUE(listener.devices.empty());
    // The hub polls on every pass: a missing socket must not be reported each time.
    EXPECT_TRUE(log.lines().empty());
}

TEST(Mirva2ListenerTest, DefinitionIsTheFixedCompactText) {
    // The match is byte for byte, so reordering keys or adding spaces breaks this test and changes
    // the size printed at set-up.
    EXPECT_EQ(Mirva2Listener::protocolDefinition(), kDefinition);
}

// A peer that invents a new name with every datagram must not grow the list without bound.
TEST(Mirva2ListenerTest, NewSourcesStopAtTheLimitWithOneLine) {
    // handleDatagram is called directly with a made-up sender address, so no sockets are needed.
    Mirva2Listener listener;
    testing::internal::CaptureStdout();
    // Going twenty past the limit shows that later names are refused and that the limit line is
    // printed only once.
    const size_t sent = Mirva2Listener::maxDevices + 20;
    for (size_t i = 0; i < sent; ++i) {
        std::string text = zarn("flood" + std::to_string(i), std::to_string(i));
        listener.handleDatagram(text.data(), text.size(), "10.0.0.7");
    }
    // A known source still takes readings after the limit.
    std::string update = zarn("flood0", "999", "00:00:00:01");
    listener.handleDatagram(update.data(), update.size(), "10.0.0.7");
    std::string output = testing::internal::GetCapturedStdout();

    // The key list stops at the limit too, so pending keys never outnumber the records.
    EXPECT_EQ(listener.devices.size(), Mirva2Listener::maxDevices);
    EXPECT_EQ(listener.newDeviceKeys.size(), Mirva2Listener::maxDevices);
    EXPECT_EQ(listener.devices.at("flood0@10.0.0.7").value.get(), 999);
    // Names are numbered from 0, so flood1024 is the first name past a limit of 1024.
    EXPECT_EQ(listener.devices.count("flood1024@10.0.0.7"), 0u);
    const std::string line = "Mirva 2 source limit of 1024 reached; new sources are ignored\n";
    size_t first = output.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(output.find(line, first + 1), std::string::npos) << "printed once";
}

}  // namespace
