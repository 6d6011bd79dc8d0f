// "encoder_data": the payload text byte for byte, and the sender against real receiving
// sockets on loopback (the Network tests, which run only inside a private network namespace).
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "LogCapture.h"
#include "Mirva2Sender.h"
#include "../support/NetTestSupport.h"

using nettest::Datagram;
using nettest::Receiver;

namespace {

// Each raw value and its mapped value are set independently, so a test can pair any raw integer
// with any float. The third pair (zoom) appears in the payload under the focalLength keys.
Sample makeSample(const std::string& name, int32_t focusRaw, int32_t irisRaw, int32_t zoomRaw, float focus,
                  float iris, float zoom) {
    Sample s;
    s.cameraName = name;
    s.focusRaw = focusRaw;
    s.irisRaw = irisRaw;
    s.zoomRaw = zoomRaw;
    s.focusMapped = focus;
    s.irisMapped = iris;
    s.zoomMapped = zoom;
    return s;
}

// Raw 1, 2, 3 with mapped 1, 2, 3: the mapped floats are written as "1.0", "2.0" and "3.0", and
// the raw ints are written without a decimal point.
Sample referenceSample() { return makeSample("A", 1, 2, 3, 1, 2, 3); }

// Keys are in alphabetical order with no whitespace, and zoom is written as
// focalLengthMapped/focalLengthRaw. Only the timestamp varies, so a received payload can be
// rebuilt from its own timestamp and compared byte for byte. With a 20-character timestamp, the
// whole text is the 195 bytes the tests check.
std::string referencePayload(const std::string& timestamp) {
    return "{\"encoder_data\":{\"cameraName\":\"A\",\"focalLengthMapped\":3.0,\"focalLengthRaw\":3,"
           "\"focusMapped\":1.0,\"focusRaw\":1,\"irisMapped\":2.0,\"irisRaw\":2,\"timestamp\":\"" +
           timestamp + "\",\"type\":\"encoder_data\"}}";
}

// A line is counted once however often the text occurs in it, so the result is the number of log
// lines that mention the text.
size_t countLinesWith(LogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const auto& line : log.lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

// Uses steady_clock so a wall-clock change during a test cannot shrink or stretch the elapsed
// time. The rate-limit tests use that time as an upper bound on reports.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// The comparison covers key order, spacing and number format, not just the parsed values.
TEST(EncoderDataJsonTest, ReferenceSampleGivesTheExactPayload) {
    std::string payload = encoderDataJson(referenceSample(), "2025-01-31T09:05:07Z");
    EXPECT_EQ(payload, referencePayload("2025-01-31T09:05:07Z"));
    EXPECT_EQ(payload.size(), 195u);
}

TEST(EncoderDataJsonTest, MappedValuesAreTheShortestRoundTripText) {
    // JSON has no NaN or infinity, so these three are expected to come out as null.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        const char* text;
    };
    // Each text is the shortest decimal that reads back to the float widened to double. For
    // example, 5.6f is not exactly 5.6, so its double value prints as 5.599999904632568. Integral
    // values keep a trailing ".0".
    const Case cases[] = {
        {5.6f, "5.599999904632568"},
        {500.0f, "500.0"},
        {0.0f, "0.0"},
        {-1.5f, "-1.5"},
        {123456.789f, "123456.7890625"},
        {0.00025f, "0.0002500000118743628"},
        // Just below 1e-4 and from 1e15 on: exponent form with at least two exponent digits.
        {1e-4f, "9.999999747378752e-05"},
        {9.5367431640625e-07f, "9.5367431640625e-07"},
        {562949953421312.0f, "562949953421312.0"},
        {1125899906842624.0f, "1.125899906842624e+15"},
        {1e16f, "1.0000000272564224e+16"},
        {3.4028234663852886e+38f, "3.4028234663852886e+38"},
        // Values where a Grisu-style writer gives one digit too many.
        {1.001886703306809e-04f, "0.0001001886703306809"},
        {4.974609548353101e-43f, "4.974609548353101e-43"},
        {nan, "null"},
        {inf, "null"},
        {-inf, "null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string text = encoderDataNumber(c.value);
        EXPECT_EQ(text, c.text);
        if (std::isfinite(c.value)) {
            // strtod must give back exactly the widened float, which proves no precision is lost.
            // This is skipped for non-finite values because "null" is not a number.
            EXPECT_EQ(std::strtod(text.c_str(), nullptr), static_cast<double>(c.value));
        }
    }

    // In place in the payload, beside raw values that are plain integers.
    std::string payload = encoderDataJson(makeSample("B", -5, 0, 2147483647, 5.6f, 500.0f, nan), "T");
    // The trailing comma in each search pins the number's full text and shows the member is not
    // the last one.
    EXPECT_NE(payload.find("\"focusMapped\":5.599999904632568,"), std::string::npos) << payload;
    EXPECT_NE(payload.find("\"irisMapped\":500.0,"), std::string::npos) << payload;
    EXPECT_NE(payload.find("\"focalLengthMapped\":null,"), std::string::npos) << payload;
    EXPECT_NE(payload.find("\"focusRaw\":-5,"), std::string::npos) << payload;
    EXPECT_NE(payload.find("\"focalLengthRaw\":2147483647,"), std::string::npos) << payload;
}

TEST(EncoderDataJsonTest, CameraNameIsEscapedAndPassedThroughAsUtf8) {
    // The name holds a quote, a backslash, a two-byte UTF-8 sequence, a newline, the control byte
    // 0x01 and a slash.
    std::string name = "Q\"B\\\xC3\xA9\n\x01/";
    std::string payload = encoderDataJson(makeSample(name, 1, 2, 3, 1, 2, 3), "T");
    EXPECT_NE(payload.find("\"cameraName\":\"Q\\\"B\\\\\xC3\xA9\\n\\u0001/\","), std::string::npos) << payload;

    // A name that spells out other members must not move the mapped values.
    std::string tricky = "\",\"focusMapped\":0,\"irisMapped\":0,";
    // If the name were not escaped, its text would add duplicate focusMapped/irisMapped members
    // with value 0. Parsing and reading the values back shows the name stays one string.
    payload = encoderDataJson(makeSample(tricky, 1, 2, 3, 1.5f, 2.5f, 3.5f), "T");
    nlohmann::json parsed = nlohmann::json::parse(payload);
    const auto& data = parsed.at("encoder_data");
    EXPECT_EQ(data.at("cameraName").get<std::string>(), tricky);
    EXPECT_EQ(data.at("focusMapped").get<double>(), 1.5);
    EXPECT_EQ(data.at("irisMapped").get<double>(), 2.5);
    EXPECT_EQ(data.at("focalLengthMapped").get<double>(), 3.5);
    // Nine members: the name, three mapped and three raw values, the timestamp and the type.
    EXPECT_EQ(data.size(), 9u);
}

TEST(EncoderDataJsonTest, NameThatIsNotUtf8GivesNoPayload) {
    // A lone 0xFF byte, and a UTF-8 lead byte with no continuation byte, both make encoderDataJson
    // return an empty string.
    EXPECT_EQ(encoderDataJson(makeSample("A\xFF", 1, 2, 3, 1, 2, 3), "T"), "");
    EXPECT_EQ(encoderDataJson(makeSample("\xC3", 1, 2, 3, 1, 2, 3), "T"), "");
}

TEST(EncoderDataJsonTest, TimestampIsLocalTimeWithALiteralZ) {
    // TZ is process-wide, so it is saved here and put back afterwards to keep later tests on the
    // original zone.
    const char* saved = std::getenv("TZ");
    std::string savedTz = saved ? saved : "";
    // POSIX TZ: "UTC-2" is two hours ahead of UTC.
    setenv("TZ", "UTC-2", 1);
    // tzset makes the C library reread TZ; without it the conversion could still use the old zone.
    tzset();
    std::time_t noonUtc = 1738324800;  // 2025-01-31 12:00:00 UTC
    std::string text = encoderDataTimestamp(noonUtc);
    // TZ is restored before the check, so a failed expectation still leaves the environment as it
    // was.
    if (saved)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    // 12:00 UTC plus two hours gives 14:00 local time. The Z is appended even though the time is
    // not UTC.
    EXPECT_EQ(text, "2025-01-31T14:00:00Z");
}

class Mirva2SenderNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nettest::insideLoopbackNamespace()) GTEST_SKIP() << "needs a private network namespace";
        sender.setup("0.0.0.0");
    }

    Mirva2Sender sender;
};

TEST_F(Mirva2SenderNetworkTest, GroupGetsTheReferencePayloadFromPort60608) {
    // Bound to the group port and joined to the group, so it receives what the sender multicasts.
    Receiver group("0.0.0.0", Mirva2Sender::kPort, Mirva2Sender::kGroup);
    ASSERT_TRUE(group.ok() && group.isMember());

    // The send is bracketed by two clock readings, so its timestamp must match one of them even if
    // a second boundary passes during the send.
    std::time_t before = std::time(nullptr);
    sender.send(referenceSample());
    std::time_t after = std::time(nullptr);

    std::vector<Datagram> got = group.drain();
    ASSERT_EQ(got.size(), 1u) << "an empty destination list sends only to the group";
    EXPECT_EQ(got[0].fromPort, Mirva2Sender::kPort);
    EXPECT_EQ(got[0].toAddress, Mirva2Sender::kGroup);
    const std::string& payload = got[0].bytes;
    ASSERT_EQ(payload.size(), 195u) << payload;

    std::smatch match;
    // The timestamp is extracted so the rest of the payload can be checked against
    // referencePayload.
    std::regex timestamp("\"timestamp\":\"(\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}Z)\"");
    ASSERT_TRUE(std::regex_search(payload, match, timestamp)) << payload;
    std::string stamp = match[1];
    EXPECT_EQ(payload, referencePayload(stamp));
    EXPECT_TRUE(stamp == encoderDataTimestamp(before) || stamp == encoderDataTimestamp(after)) << stamp;
}

// A chosen adapter (a second loopback address stands for it): the group's datagrams leave
// from that address, still from the group port.
TEST(Mirva2SenderChosenInterfaceTest, GroupDatagramsLeaveFromTheChosenAddress) {
    if (!nettest::insideLoopbackNamespace()) GTEST_SKIP() << "needs a private network namespace";
    Mirva2Sender sender;
    // A second loopback address is used here in place of a real adapter's address.
    sender.setup("127.0.0.2");
    Receiver group("0.0.0.0", Mirva2Sender::kPort, Mirva2Sender::kGroup);
    ASSERT_TRUE(group.ok() && group.isMember());

    sender.send(referenceSample());
    std::vector<Datagram> got = group.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].fromAddress, "127.0.0.2");
    EXPECT_EQ(got[0].fromPort, Mirva2Sender::kPort);
    EXPECT_EQ(got[0].toAddress, Mirva2Sender::kGroup);
}

TEST_F(Mirva2SenderNetworkTest, GroupFirstThenDestinationsInListOrder) {
    // One socket sees everything: bound after the sender's own multicast socket, it gets the
    // unicast datagrams to this port, and as a member the group's.
    Receiver all("0.0.0.0", Mirva2Sender::kPort, Mirva2Sender::kGroup);
    ASSERT_TRUE(all.ok() && all.isMember());
    for (const char* d : {"127.0.0.2:60608", "127.0.0.1:60608", "127.0.0.3:60608", "127.0.0.1:60608"})
        sender.addDestination(d);

    sender.send(referenceSample());
    std::vector<Datagram> got = all.drain();
    std::vector<std::string> order;
    for (const Datagram& d : got) order.push_back(d.toAddress);
    // The group comes first, then each list entry in the order added, duplicates included.
    EXPECT_EQ(order, (std::vector<std::string>{"236.12.12.12", "127.0.0.2", "127.0.0.1", "127.0.0.3", "127.0.0.1"}));
    // Every copy carries the same bytes.
    for (const Datagram& d : got) EXPECT_EQ(d.bytes, got[0].bytes);
    // The size is asserted before got[1] is read.
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NE(got[1].fromPort, Mirva2Sender::kPort) << "the unicast socket is not bound to the group port";
}

TEST_F(Mirva2SenderNetworkTest, DestinationTextsAreCutIntoHostAndPort) {
    Receiver p9000("127.0.0.1", 9000), p9001("127.0.0.1", 9001), p9004("127.0.0.1", 9004),
        p6000("127.0.0.1", 6000);
    ASSERT_TRUE(p9000.ok() && p9001.ok() && p9004.ok() && p6000.ok());
    LogCapture log;
    for (const char* d : {"127.0.0.1:9001", "127.0.0.1", "127.0.0.1:9000:1", "127.0.0.1:9001", "127.0.0.1:74540",
                          "127.0.0.1: 6000", "127.0.0.1:6000abc", "127.0.0.1:", "127.0.0.1:x"})
        sender.addDestination(d);

    const int samples = 3;
    // Three samples multiply each expected count by three.
    for (int i = 0; i < samples; ++i) sender.send(referenceSample());

    EXPECT_EQ(p9001.drain().size(), 2u * samples) << "a destination added twice gets every sample twice";
    EXPECT_TRUE(p9004.drain().empty()) << "port 74540 lies outside 0..65535 and is not cut to 16 bits";
    EXPECT_EQ(p6000.drain().size(), 2u * samples) << "a blank before or letters after the port";
    EXPECT_TRUE(p9000.drain().empty()) << "texts without exactly one colon are skipped";
    // Port 0 (an empty or non-numeric port part) cannot be sent to; the failure is logged,
    // once for the text within the second.
    EXPECT_GE(countLinesWith(log, "EINVAL"), 1u);
    // Two texts give port 0 and the three sends take well under a second, so between one and two
    // EINVAL lines are allowed.
    EXPECT_LE(countLinesWith(log, "EINVAL"), 2u);
}

TEST_F(Mirva2SenderNetworkTest, UnresolvableDestinationsDoNotHoldUpTheOthers) {
    Receiver target("127.0.0.1", 9002);
    ASSERT_TRUE(target.ok());
    LogCapture log;
    // The .invalid domain never resolves, and "IP:PORT" has neither a usable host nor a numeric
    // port.
    sender.addDestination("no.such.host.invalid:9001");
    sender.addDestination("IP:PORT");
    sender.addDestination("127.0.0.1:9002");
    // Waiting until the resolver is idle keeps pending look-ups out of the timed loop. It returns
    // false if ten seconds pass first.
    ASSERT_TRUE(sender.targets.resolver.waitIdle(std::chrono::seconds(10)));

    const int samples = 200;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) sender.send(referenceSample());
    double elapsed = secondsSince(start);

    // The reachable destination gets every sample despite the two failing entries before it in the
    // list.
    EXPECT_EQ(target.drain().size(), static_cast<size_t>(samples));
    // Reported, but at most once a second each, not once per sample.
    for (const char* text : {"couldn't resolve no.such.host.invalid:9001", "couldn't resolve IP:PORT"}) {
        SCOPED_TRACE(text);
        size_t reports = countLinesWith(log, text);
        EXPECT_GE(reports, 1u);
        // For example, 0.4 s of sending allows a single report per text.
        EXPECT_LE(static_cast<double>(reports), 1.0 + elapsed);
    }
}

TEST_F(Mirva2SenderNetworkTest, HostNamesAreLookedUpAtMostOnceASecondAndDottedNeverAre) {
    Receiver named("127.0.0.1", 9003), dotted("127.0.0.1", 9005);
    ASSERT_TRUE(named.ok() && dotted.ok());
    sender.addDestination("127.0.0.1:9005");
    // A dotted address is used as it stands, so fifty sends must leave the look-up count at zero.
    for (int i = 0; i < 50; ++i) sender.send(referenceSample());
    EXPECT_EQ(dotted.drain().size(), 50u);
    EXPECT_EQ(sender.targets.resolver.lookupCount(), 0u) << "a dotted address costs no look-up";

    sender.addDestination("localhost:9003");
    ASSERT_TRUE(sender.targets.resolver.waitIdle(std::chrono::seconds(10)));
    auto start = std::chrono::steady_clock::now();
    const int samples = 300;
    for (int i = 0; i < samples; ++i) sender.send(referenceSample());
    double elapsed = secondsSince(start);
    EXPECT_EQ(named.drain().size(), static_cast<size_t>(samples));
    EXPECT_EQ(dotted.drain().size(), static_cast<size_t>(samples));
    // For example, 0.5 s of sending allows at most two look-ups in total, however many samples go
    // out.
    EXPECT_LE(static_cast<double>(sender.targets.resolver.lookupCount()), 2.0 + elapsed);
}

TEST_F(Mirva2SenderNetworkTest, NameThatIsNotUtf8SendsNothingAndTheNextSampleGoesOut) {
    Receiver group("0.0.0.0", Mirva2Sender::kPort, Mirva2Sender::kGroup);
    Receiver unicast("127.0.0.1", 9001);
    ASSERT_TRUE(group.ok() && group.isMember() && unicast.ok());
    sender.addDestination("127.0.0.1:9001");

    // An empty payload means nothing goes to the group or to the list.
    sender.send(makeSample("bad\xFFname", 1, 2, 3, 1, 2, 3));
    EXPECT_TRUE(group.drain().empty());
    EXPECT_TRUE(unicast.drain().empty());

    // The failure leaves the sender usable: the next valid sample reaches both receivers.
    sender.send(referenceSample());
    EXPECT_EQ(group.drain().size(), 1u);
    EXPECT_EQ(unicast.drain().size(), 1u);
}

TEST_F(Mirva2SenderNetworkTest, RemovedDestinationGetsNothingMore) {
    Receiver first("127.0.0.1", 9001), second("127.0.0.1", 9002);
    ASSERT_TRUE(first.ok() && second.ok());
    sender.addDestination("127.0.0.1:9001");
    sender.addDestination("127.0.0.1:9002");
    sender.send(referenceSample());
    // Index 0 is the first destination added; remove returns true when the index exists.
    ASSERT_TRUE(sender.destinations.remove(0));
    sender.send(referenceSample());
    // The first receiver has only the datagram sent before its removal.
    EXPECT_EQ(first.drain().size(), 1u);
    EXPECT_EQ(second.drain().size(), 2u);
}

// Run under ThreadSanitizer too: the GUI edits the list while the hub thread sends.
TEST_F(Mirva2SenderNetworkTest, ConcurrentEditsWhileSending) {
    nettest::CollectingReceiver target("127.0.0.1", 9002);
    ASSERT_TRUE(target.ok());
    sender.addDestination("127.0.0.1:9002");
    std::atomic<bool> done{false};
    const int samples = 2000;
    // Sending runs on its own thread while this thread edits the list, so both touch the
    // destination list at once.
    std::thread hub([&] {
        for (int i = 0; i < samples; ++i) sender.send(referenceSample());
        done = true;
    });
    int edits = 0;
    while (!done) {
        // Each round adds entries at indexes 1 and 2 and removes 2 before 1, so both indexes stay
        // valid and the list returns to its single entry.
        sender.addDestination("127.0.0.1:9009");
        sender.addDestination("localhost:9009");
        sender.destinations.remove(2);
        sender.destinations.remove(1);
        ++edits;
    }
    hub.join();
    target.stop();
    // The original entry stays at index 0 throughout, so it must get exactly one datagram per
    // sample whatever edits overlapped.
    EXPECT_EQ(target.all().size(), static_cast<size_t>(samples)) << edits << " edits";
    EXPECT_EQ(sender.destinations.get(), std::vector<std::string>{"127.0.0.1:9002"});
}
