// The OSC messages byte for byte, and the sender against real receiving sockets on loopback
// and against a real OSC receiver (the Network tests run only inside a private namespace).
#include <cstdio>
#include <fstream>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <osc/OscOutboundPacketStream.h>
#include <sys/stat.h>

#include "OscSender.h"
#include "../support/NetTestSupport.h"
#include "ofProcess.h"

using nettest::Datagram;
using nettest::Receiver;

namespace {

// Builds a byte string from integers, keeping the low eight bits of each; used to spell out
// big-endian argument bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

// Encodes a raw message into a stack buffer of the sender's own size and returns just the n bytes
// written, so an oversized name surfaces as the encoder's exception.
std::string raw(int32_t f, int32_t i, int32_t z, const std::string& name) {
    char buffer[OscSender::kBufferSize];
    size_t n = writeOscRawMessage(buffer, sizeof(buffer), f, i, z, name);
    return std::string(buffer, n);
}

// Same as raw but for the mapped message; asInteger picks integer arguments instead of floats, as
// the sender's Send as integer switch does.
std::string mapped(bool asInteger, float f, float i, float z, const std::string& name) {
    char buffer[OscSender::kBufferSize];
    size_t n = writeOscMappedMessage(buffer, sizeof(buffer), asInteger, f, i, z, name);
    return std::string(buffer, n);
}

// Reads argument index 0 to 2 as a big-endian 32-bit integer from the last twelve bytes, where
// both messages keep their three arguments; in a 36-byte message, index 1 starts at byte 28.
int32_t argument(const std::string& message, int index) {
    size_t at = message.size() - 12 + 4 * static_cast<size_t>(index);
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(message[at + k]);
    return static_cast<int32_t>(v);
}

// Fixed values, so an unmodified sample matches raw(1, 2, 3, name) and mapped(false, 1.0f, 5.6f,
// 50.0f, name).
Sample makeSample(const std::string& name) {
    Sample s;
    s.cameraName = name;
    s.focusRaw = 1;
    s.irisRaw = 2;
    s.zoomRaw = 3;
    s.focusMapped = 1.0f;
    s.irisMapped = 5.6f;
    s.zoomMapped = 50.0f;
    return s;
}

// Whether some socket holds this UDP port, from the kernel's table.
// Whether some socket holds this UDP port, from the kernel's tables (IPv4 and IPv6).
bool udpPortIsBound(unsigned short port) {
    // Each table line holds the local address as a hex address, a colon, and the port in four
    // uppercase hex digits, so port 9011 is searched for as :2333.
    char wanted[8];
    std::snprintf(wanted, sizeof(wanted), ":%04X", port);
    for (const char* path : {"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream table(path);
        std::string line;
        std::getline(table, line);  // heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local;
            fields >> slot >> local;
            // Only the local address field is matched, on its last five characters, so a socket on
            // the port counts whatever its address or state.
            if (local.size() >= 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
        }
    }
    return false;
}

}  // namespace

// The address is null-terminated and padded to a multiple of four, so both twelve-character
// /mirva/A/raw and fifteen-character /mirva/A/mapped take sixteen bytes; with the eight-byte type
// tag, the arguments start at byte 24.
TEST(OscMessageTest, RawAndMappedBytesOfCameraA) {
    EXPECT_EQ(raw(1, 2, 3, "A"), std::string("/mirva/A/raw\0\0\0\0,iii\0\0\0\0", 24) +
                                     bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3}));
    EXPECT_EQ(mapped(false, 1.0f, 5.6f, 50.0f, "A"),
              std::string("/mirva/A/mapped\0,fff\0\0\0\0", 24) +
                  bytes({0x3F, 0x80, 0, 0, 0x40, 0xB3, 0x33, 0x33, 0x42, 0x48, 0, 0}));
    EXPECT_EQ(raw(-1, 0, 0, "A").substr(24, 4), bytes({0xFF, 0xFF, 0xFF, 0xFF}));
    // The name goes in unchanged: a slash adds a level, a blank stays a blank.
    EXPECT_EQ(raw(1, 2, 3, "a/b c").substr(0, 17), std::string("/mirva/a/b c/raw\0", 17));
}

// With asInteger set, focus and iris are multiplied by 100 but zoom is not; each result is formed
// in float and cut toward zero, and NaN, infinities and results outside the 32-bit range come out
// as INT32_MIN.
TEST(OscMessageTest, SendAsIntegerCutsInSinglePrecision) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float focus, iris, zoom;
        int32_t f, i, z;
    };
    // For example, -0.009 times 100 is -0.9, which cuts to 0, and -50.7 cuts to -50; 2147483520 is
    // the largest float below 2^31 and passes through.
    const Case cases[] = {
        {152.4f, 5.6f, 50.7f, 15239, 560, 50},  // 152.4f * 100 is just below 15240
        {-1.5f, -0.009f, -50.7f, -150, 0, -50},
        {nan, inf, -inf, INT32_MIN, INT32_MIN, INT32_MIN},
        // 3e7 * 100 and 3e9 lie outside the 32-bit range; 21474836 * 100 rounds up to 2^31.
        {3e7f, 21474836.0f, 3e9f, INT32_MIN, INT32_MIN, INT32_MIN},
        // 21474830 * 100 rounds to the float 2147483008, which fits.
        {-21474836.0f, 21474830.0f, 2147483520.0f, INT32_MIN, 2147483008, 2147483520},
        {0.0f, 0.0f, -2147483648.0f, 0, 0, INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.focus << " " << c.iris << " " << c.zoom);
        std::string m = mapped(true, c.focus, c.iris, c.zoom, "A");
        // A 16-byte address, the 8-byte ,iii tag and three 4-byte integers make 36 bytes.
        ASSERT_EQ(m.size(), 36u);
        EXPECT_EQ(m.substr(16, 8), std::string(",iii\0\0\0\0", 8));
        EXPECT_EQ(argument(m, 0), c.f);
        EXPECT_EQ(argument(m, 1), c.i);
        EXPECT_EQ(argument(m, 2), c.z);
    }
}

// 128 bytes is the largest message that fits: for raw, the 7-byte prefix, the name and /raw plus a
// terminator pad to 108 bytes with 93 or 96 characters; 97 characters pad to 112, for 132 in
// total.
TEST(OscMessageTest, MessagesFitTheBufferUpToTheirNameLimits) {
    struct Case {
        size_t nameLength;
        bool rawFits, mappedFits;
    };
    for (const Case& c : {Case{93, true, true}, Case{94, true, false}, Case{96, true, false}, Case{97, false, false}}) {
        SCOPED_TRACE(c.nameLength);
        std::string name(c.nameLength, 'n');
        if (c.rawFits) {
            EXPECT_EQ(raw(1, 2, 3, name).size(), 128u);
        } else {
            EXPECT_THROW(raw(1, 2, 3, name), osc::OutOfBufferMemoryException);
        }
        // /mapped is three characters longer than /raw, so at 94 characters its address already
        // pads to 112.
        if (c.mappedFits) {
            EXPECT_EQ(mapped(false, 1, 2, 3, name).size(), 128u);
        } else {
            EXPECT_THROW(mapped(true, 1, 2, 3, name), osc::OutOfBufferMemoryException);
        }
    }
}

// Without setup, and with the same destination added twice, 100 sends may report the connect error
// at most once per started second, so one plus the elapsed seconds bounds the count.
TEST(OscSenderTest, WithoutASocketEachDestinationIsReportedAtMostOnceASecond) {
    OscSender sender;  // never set up: no socket to aim
    sender.addDestination("127.0.0.1:9001");
    sender.addDestination("127.0.0.1:9001");
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 100; ++i) sender.send(makeSample("A"));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string out = testing::internal::GetCapturedStdout();
    size_t lines = 0;
    for (size_t at = out.find("couldn't connect OSC \n"); at != std::string::npos;
         at = out.find("couldn't connect OSC \n", at + 1))
        ++lines;
    EXPECT_GE(lines, 1u);
    EXPECT_LE(static_cast<double>(lines), 1.0 + elapsed) << out;
}

// Each test skips unless nettest reports a private network namespace; otherwise the sender is set
// up first, unlike in the socketless test above.
class OscSenderNetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!nettest::insideLoopbackNamespace()) GTEST_SKIP() << "needs a private network namespace";
        sender.setup();
    }
    OscSender sender;
};

TEST_F(OscSenderNetworkTest, EachDestinationGetsRawThenMapped) {
    Receiver first("127.0.0.1", 9001), second("127.0.0.1", 9002);
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(sender.sendAsInteger.getName(), "Send as integer");
    EXPECT_FALSE(sender.sendAsInteger.get());

    testing::internal::CaptureStdout();
    sender.send(makeSample("A"));  // no destination yet: nothing at all
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(first.drain().empty());

    // 74538 is not cut to 16 bits: the receiver on 9002 gets only its own destination's two.
    for (const char* d : {"127.0.0.1:9001", "127.0.0.1", "127.0.0.1:9001:1", "127.0.0.1:74538", "127.0.0.1:9002"})
        sender.addDestination(d);
    // Of the five entries, only the first and last reach a receiver: the entry without a port, the
    // one with an extra field and the one above 16 bits add nothing to 9001 or 9002.
    sender.send(makeSample("A"));
    for (Receiver* r : {&first, &second}) {
        std::vector<Datagram> got = r->drain();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].bytes, raw(1, 2, 3, "A"));
        EXPECT_EQ(got[1].bytes, mapped(false, 1.0f, 5.6f, 50.0f, "A"));
        // Both messages of one send leave from the same local port.
        EXPECT_EQ(got[0].fromPort, got[1].fromPort);
    }

    // Only the mapped message changes: focus 152.4 and iris 5.6 become 15239 and 560 after
    // multiplying by 100, and zoom 50.7 is cut to 50.
    sender.sendAsInteger.set(true);
    Sample s = makeSample("A");
    s.focusMapped = 152.4f;
    s.zoomMapped = 50.7f;
    sender.send(s);
    std::vector<Datagram> got = first.drain();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(argument(got[1].bytes, 0), 15239);
    EXPECT_EQ(argument(got[1].bytes, 1), 560);
    EXPECT_EQ(argument(got[1].bytes, 2), 50);
}

// Name length decides what goes out: a 93-character name fits both messages, 96 fits only raw, and
// 97 fits neither; an oversized message is skipped without stopping the other message, the next
// destination or the next sample.
TEST_F(OscSenderNetworkTest, MessagesThatDoNotFitAreDroppedAlone) {
    Receiver target("127.0.0.1", 9001), after("127.0.0.1", 9002);
    ASSERT_TRUE(target.ok() && after.ok());
    sender.addDestination("127.0.0.1:9001");
    sender.addDestination("127.0.0.1:9002");
    struct Case {
        size_t nameLength;
        size_t datagrams;
    };
    for (const Case& c : {Case{93, 2}, Case{96, 1}, Case{97, 0}}) {
        SCOPED_TRACE(c.nameLength);
        std::string name(c.nameLength, 'c');
        sender.send(makeSample(name));
        std::vector<Datagram> got = target.drain();
        ASSERT_EQ(got.size(), c.datagrams);
        for (const Datagram& d : got) EXPECT_EQ(d.bytes.size(), 128u);
        if (c.datagrams == 1) {
            EXPECT_EQ(got[0].bytes, raw(1, 2, 3, name));
        }
        EXPECT_EQ(after.drain().size(), c.datagrams);
        // The sender carries on with the next sample.
        sender.send(makeSample("A"));
        EXPECT_EQ(target.drain().size(), 2u);
        EXPECT_EQ(after.drain().size(), 2u);
    }
}

TEST_F(OscSenderNetworkTest, UnresolvableDestinationIsReportedAtMostOnceASecond) {
    Receiver target("127.0.0.1", 9002);
    ASSERT_TRUE(target.ok());
    sender.addDestination("no.such.host.invalid:9001");
    sender.addDestination("127.0.0.1:9002");
    // Waits until the resolver has finished, so the timed loop measures sends rather than lookups;
    // the ten-second bound keeps a stuck lookup from stalling the test.
    ASSERT_TRUE(sender.targets.resolver.waitIdle(std::chrono::seconds(10)));

    const int samples = 200;
    testing::internal::CaptureStdout();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < samples; ++i) sender.send(makeSample("A"));
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string out = testing::internal::GetCapturedStdout();

    // The failing destination does not hold up the good one: all 400 datagrams, a raw and a mapped
    // message for each of 200 samples, arrive.
    EXPECT_EQ(target.drain().size(), 2u * samples);
    size_t reports = 0;
    for (size_t at = out.find("couldn't connect OSC \n"); at != std::string::npos;
         at = out.find("couldn't connect OSC \n", at + 1))
        ++reports;
    EXPECT_GE(reports, 1u) << out;
    EXPECT_LE(static_cast<double>(reports), 1.0 + elapsed) << out;
}

// A real OSC receiver reads what the sender writes.
TEST_F(OscSenderNetworkTest, OscdumpReadsBothMessages) {
    const char* oscdump = "/usr/bin/oscdump";
    struct stat info;
    if (stat(oscdump, &info) != 0) GTEST_SKIP() << oscdump << " is missing (liblo-tools)";
    const unsigned short port = 9011;

    // The child writes into the captured standard output; -L makes it write each line at once.
    testing::internal::CaptureStdout();
    ofProcess dump;
    ASSERT_EQ(dump.start(oscdump, {"-L", std::to_string(port)}), 0);
    // Wait (bounded) until it holds the port.
    bool listening = false;
    // Polls every 20 ms for at most 250 rounds, or five seconds, since datagrams sent before
    // oscdump binds its port would be lost.
    for (int i = 0; i < 250 && !listening; ++i) {
        listening = udpPortIsBound(port);
        if (!listening) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    sender.addDestination("127.0.0.1:" + std::to_string(port));
    sender.send(makeSample("A"));
    sender.sendAsInteger.set(true);
    Sample s = makeSample("A");
    s.focusMapped = 152.4f;
    s.zoomMapped = 50.7f;
    sender.send(s);
    // Loopback delivers at once; give the receiver a moment to print.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Stops oscdump before the capture is read, so everything it printed is there and nothing
    // prints afterwards.
    dump.terminate();
    std::string out = testing::internal::GetCapturedStdout();
    // Checked only after the capture has ended, because a failing ASSERT returns at once and would
    // leave standard output captured.
    ASSERT_TRUE(listening) << "oscdump did not open its port";

    std::vector<std::string> lines;
    std::istringstream stream(out);
    // Each line: the packet's time tag as two hex words, then the message.
    const std::regex timeTag("^[0-9a-f]{8}\\.[0-9a-f]{8} (.*)$");
    for (std::string line; std::getline(stream, line);) {
        std::smatch match;
        EXPECT_TRUE(std::regex_match(line, match, timeTag)) << line;
        lines.push_back(match.size() > 1 ? match[1].str() : line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"/mirva/A/raw iii 1 2 3", "/mirva/A/mapped fff 1.000000 5.600000 50.000000",
                                               "/mirva/A/raw iii 1 2 3", "/mirva/A/mapped iii 15239 560 50"}))
        << out;
}
