// The UDP wrapper against real sockets on the loopback interface. Tests that multicast or ask
// the resolver run only inside a private network namespace that holds nothing but loopback.
#include <arpa/inet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/NetTestSupport.h"
#include "ofLog.h"
#include "ofxNetworkUtils.h"
#include "ofxUDPManager.h"

namespace {

// One recorded log call. For some calls the whole text arrives in module and message is empty, as
// the Create test shows.
struct LogEntry {
    ofLogLevel level;
    std::string module;
    std::string message;
};

// Stores every log call in memory instead of printing it, so tests can count entries per level and
// compare their exact module and message text.
class RecordingChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        entries.push_back({level, module, message});
    }
    std::vector<LogEntry> entries;
};

// The group address used by every multicast test in this file.
const char* const kGroup = "236.12.12.12";

// A loopback port that nothing holds right now.
unsigned short freeLoopbackPort() {
    // Binding to port 0 lets the kernel choose an unused port, which getsockname then reads back.
    // The probe is closed at once, so the port is free again but not held for the caller.
    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

class UdpManagerTest : public ::testing::Test {
protected:
    // The channel is installed and the level raised to verbose before each test, so that even
    // verbose success lines are recorded. TearDown puts back the saved level.
    void SetUp() override {
        channel = std::make_shared<RecordingChannel>();
        ofSetLoggerChannel(channel);
        savedLevel = ofGetLogLevel();
        ofSetLogLevel(OF_LOG_VERBOSE);
    }
    void TearDown() override {
        ofSetLogLevel(savedLevel);
        ofSetLoggerChannel(nullptr);
    }

    // Entries at warning and above, which the default log level shows.
    std::vector<LogEntry> visibleEntries() const {
        std::vector<LogEntry> visible;
        for (const LogEntry& e : channel->entries) {
            // The ofLogLevel values are ordered by severity, so this keeps warnings, errors and
            // fatal entries.
            if (e.level >= OF_LOG_WARNING) visible.push_back(e);
        }
        return visible;
    }
    // Matches only error entries from the ofxNetwork module, which is where logNetworkError
    // writes, as ErrorCodesTable shows.
    bool loggedErrorContaining(const std::string& text) const {
        for (const LogEntry& e : channel->entries) {
            if (e.level == OF_LOG_ERROR && e.module == "ofxNetwork" && e.message.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

    // A receiving socket on 127.0.0.1 and a sender aimed at it.
    void openPair() {
        port = freeLoopbackPort();
        ASSERT_TRUE(receiver.Create());
        ASSERT_TRUE(receiver.BindOnInterface(port, "127.0.0.1"));
        ASSERT_TRUE(sender.Create());
        ASSERT_TRUE(sender.Connect("127.0.0.1", port));
        channel->entries.clear();
    }

    void sendBytes(size_t length, char fill) {
        std::string bytes(length, fill);
        // Send returns the number of bytes sent, so a full-length result means the whole datagram
        // went out as one.
        ASSERT_EQ(sender.Send(bytes.data(), static_cast<int>(length)), static_cast<int>(length));
    }

    // Waits (bounded) for a datagram, so that a broken receive fails instead of hanging.
    int receiveOne(ofxUDPManager& udp, char* buffer, int size) {
        // WaitReadable gives 0 when data is ready and -2 when the time runs out, as
        // WaitsReportReadyOrTimeUp shows. The receive is still attempted after a failed wait.
        EXPECT_EQ(udp.WaitReadable(2, 0), 0) << "no datagram arrived";
        return udp.Receive(buffer, size);
    }

    std::shared_ptr<RecordingChannel> channel;
    ofLogLevel savedLevel = OF_LOG_NOTICE;
    ofxUDPManager receiver;
    ofxUDPManager sender;
    unsigned short port = 0;
};

TEST_F(UdpManagerTest, SecondCreateFailsAndLeavesTheSocketWorking) {
    openPair();
    // A second Create on an open wrapper is refused. The whole text lands in the module field with
    // an empty message, so the formatted line ends with a colon and a space.
    EXPECT_FALSE(receiver.Create());
    std::vector<LogEntry> visible = visibleEntries();
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(visible[0].level, OF_LOG_ERROR);
    EXPECT_EQ(visible[0].module, "ofxUDPManager::Create : socket already exists!");
    EXPECT_EQ(visible[0].message, "");
    EXPECT_EQ(ofFormatLogLine(visible[0].level, visible[0].module, visible[0].message),
              "[ error ] ofxUDPManager::Create : socket already exists!: ");

    // Still the same bound socket.
    sendBytes(3, 'x');
    char buffer[16];
    EXPECT_EQ(receiveOne(receiver, buffer, sizeof(buffer)), 3);
}

TEST_F(UdpManagerTest, CreateLogsSuccessAtVerboseAndCloseTwiceFailsQuietly) {
    ofxUDPManager udp;
    // A successful Create writes exactly one entry at verbose level, so it is recorded only
    // because SetUp lowered the threshold.
    ASSERT_TRUE(udp.Create());
    ASSERT_EQ(channel->entries.size(), 1u);
    EXPECT_EQ(channel->entries[0].level, OF_LOG_VERBOSE);
    EXPECT_EQ(channel->entries[0].module, "ofxUDPManager::Create success");
    channel->entries.clear();

    EXPECT_TRUE(udp.Close());
    // The second Close returns false and writes nothing to the log.
    EXPECT_FALSE(udp.Close());
    EXPECT_TRUE(channel->entries.empty());
    // A closed wrapper opens a fresh socket.
    EXPECT_TRUE(udp.Create());
}

TEST_F(UdpManagerTest, WithoutSocketOnlyReceiveAndModeSwitchReport) {
    ofxUDPManager udp;
    char buffer[8];
    std::memset(buffer, 'q', sizeof(buffer));
    // The loop runs twice to show the missing socket is reported on every call, not just the
    // first, and that the buffer is left as it was.
    for (int i = 0; i < 2; ++i) {
        channel->entries.clear();
        EXPECT_EQ(udp.Receive(buffer, sizeof(buffer)), -1);
        ASSERT_EQ(channel->entries.size(), 1u);
        EXPECT_EQ(channel->entries[0].level, OF_LOG_ERROR);
        EXPECT_EQ(channel->entries[0].module, "ofxUDPManager");
        EXPECT_EQ(channel->entries[0].message, "INVALID_SOCKET");
    }
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(8, 'q'));

    channel->entries.clear();
    std::string address = "untouched";
    int outPort = 7;
    // Each of these calls returns its failure value without logging, and the two address queries
    // leave their output arguments untouched.
    EXPECT_EQ(udp.Send("abc", 3), -1);
    EXPECT_FALSE(udp.Connect("127.0.0.1", 3003));
    EXPECT_FALSE(udp.SetReuseAddress(true));
    EXPECT_FALSE(udp.GetLocalAddress(address, outPort));
    EXPECT_FALSE(udp.GetRemoteAddress(address, outPort));
    EXPECT_EQ(udp.WaitReadable(0, 0), -1);
    EXPECT_EQ(address, "untouched");
    EXPECT_EQ(outPort, 7);
    EXPECT_TRUE(channel->entries.empty());

    // The mode switch and the binds do not test for a socket; the platform refuses and that
    // is reported as the not-a-socket error, as is a send that a caller reports itself.
    EXPECT_FALSE(udp.SetNonBlocking(true));
    EXPECT_FALSE(udp.Bind(3002));
    EXPECT_FALSE(udp.BindOnInterface(3002, "127.0.0.1"));
    std::vector<LogEntry> visible = visibleEntries();
    ASSERT_EQ(visible.size(), 3u);
    for (const LogEntry& e : visible) {
        EXPECT_EQ(e.level, OF_LOG_ERROR);
        EXPECT_EQ(e.module, "ofxNetwork");
        EXPECT_NE(e.message.find(" ENOTSOCK: socket argument is not a socket"), std::string::npos) << e.message;
    }
    // SendUnlogged hands the platform error back through its out argument instead of logging it.
    int error = 0;
    EXPECT_EQ(udp.SendUnlogged("abc", 3, error), -1);
    EXPECT_EQ(error, ENOTSOCK);
}

TEST_F(UdpManagerTest, NothingPendingGivesZeroNoLogAndAZeroedBuffer) {
    openPair();
    // In non-blocking mode an empty queue gives 0 rather than an error. The buffer is still
    // zero-filled, and no sender is remembered afterwards.
    ASSERT_TRUE(receiver.SetNonBlocking(true));
    char buffer[64];
    std::memset(buffer, 0x5a, sizeof(buffer));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(receiver.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_EQ(std::string(buffer, sizeof(buffer)), std::string(sizeof(buffer), '\0'));
    EXPECT_TRUE(channel->entries.empty());
    std::string address;
    int remotePort = 0;
    EXPECT_FALSE(receiver.GetRemoteAddress(address, remotePort));
}

// Datagram lengths against a 1000-byte buffer; each is followed by a short datagram that
// must arrive whole, so an over-long one must neither be cut nor spill into the next receive.
TEST_F(UdpManagerTest, DatagramLengthsAgainstTheBuffer) {
    struct Case {
        size_t length;
        int expected;  // -1 for "negative"
        bool emsgsize;  // logged: only the first too-long one within a second is
    };
    // Traced: 1001 bytes overflow the 1000-byte buffer, so the receive is negative and logs
    // EMSGSIZE. The 4000-byte datagram fails the same way but comes within the same second, so it
    // is not logged.
    const Case cases[] = {
        {0, 0, false},
        {1, 1, false},
        {999, 999, false},
        {1000, 1000, false},
        {1001, -1, true},
        {4000, -1, false},
    };
    openPair();
    const int size = 1000;
    // The guard bytes past the buffer keep the 0x5a fill, and are checked after each receive to
    // catch writes beyond size.
    const int guard = 64;
    std::vector<char> storage(size + guard);
    char* buffer = storage.data();

    for (const Case& c : cases) {
        SCOPED_TRACE("datagram of " + std::to_string(c.length) + " bytes");
        channel->entries.clear();
        std::memset(storage.data(), 0x5a, storage.size());
        sendBytes(c.length, 'a');
        sendBytes(5, 'b');

        int result = receiveOne(receiver, buffer, size);
        if (c.expected < 0) {
            EXPECT_LT(result, 0);
        } else {
            EXPECT_EQ(result, c.expected);
            for (int i = 0; i < size; ++i) {
                // Bytes after the datagram up to size are zero, so Receive clears the whole
                // buffer, not only the byte after the data.
                ASSERT_EQ(buffer[i], i < c.expected ? 'a' : '\0') << "at byte " << i;
            }
        }
        EXPECT_EQ(loggedErrorContaining(" EMSGSIZE: the socket type requires that the message be sent atomically"),
                  c.emsgsize);
        EXPECT_EQ(visibleEntries().size(), c.emsgsize ? 1u : 0u);
        for (int i = size; i < size + guard; ++i) {
            ASSERT_EQ(storage[i], 0x5a) << "the receive wrote past its buffer at " << i;
        }

        EXPECT_EQ(receiveOne(receiver, buffer, size), 5);
        // The sixth byte is zero, which shows the buffer was cleared again before the short
        // datagram was stored over the earlier one.
        EXPECT_EQ(std::string(buffer, 6), std::string("bbbbb\0", 6));
    }
}

// Peers decide how often a receive fails; the socket's poller must not write a line for each.
TEST_F(UdpManagerTest, AFloodOfTooLongDatagramsIsReportedOnceASecond) {
    openPair();
    char buffer[1000];
    auto reports = [&] {
        size_t n = 0;
        for (const LogEntry& e : channel->entries)
            if (e.level == OF_LOG_ERROR && e.message.find("EMSGSIZE") != std::string::npos) ++n;
        return n;
    };
    // 200 over-long datagrams sent back to back fall inside one reporting second, so only the
    // first is logged.
    for (int i = 0; i < 200; ++i) {
        sendBytes(1001, 'a');
        EXPECT_LT(receiveOne(receiver, buffer, sizeof(buffer)), 0);
    }
    EXPECT_EQ(reports(), 1u);
    // Every datagram of the flood was still taken off the socket: the next one arrives whole.
    sendBytes(5, 'b');
    EXPECT_EQ(receiveOne(receiver, buffer, sizeof(buffer)), 5);

    // Waiting past one second starts a new reporting window, so the next over-long datagram is
    // logged again.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    sendBytes(1001, 'a');
    EXPECT_LT(receiveOne(receiver, buffer, sizeof(buffer)), 0);
    EXPECT_EQ(reports(), 2u);
}

TEST_F(UdpManagerTest, ReceiveRemembersTheSenderAndSendAnswersIt) {
    openPair();
    // Binding the sender to a known port lets the test compare the remembered remote port exactly.
    unsigned short senderPort = freeLoopbackPort();
    ASSERT_TRUE(sender.BindOnInterface(senderPort, "127.0.0.1"));
    sendBytes(4, 'p');

    char buffer[32];
    ASSERT_EQ(receiveOne(receiver, buffer, sizeof(buffer)), 4);
    std::string address;
    int remotePort = 0;
    ASSERT_TRUE(receiver.GetRemoteAddress(address, remotePort));
    EXPECT_EQ(address, "127.0.0.1");
    EXPECT_EQ(remotePort, senderPort);

    // The sender of the last datagram is where the receiver now sends.
    EXPECT_EQ(receiver.Send("pong", 4), 4);
    ASSERT_EQ(receiveOne(sender, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");

    // A receive that finds nothing also forgets the remembered sender.
    ASSERT_TRUE(receiver.SetNonBlocking(true));
    EXPECT_EQ(receiver.Receive(buffer, sizeof(buffer)), 0);
    EXPECT_FALSE(receiver.GetRemoteAddress(address, remotePort));
}

TEST_F(UdpManagerTest, LocalAddressIsTheLastBindValue) {
    ofxUDPManager udp;
    ASSERT_TRUE(udp.Create());
    std::string address;
    int localPort = -1;
    ASSERT_TRUE(udp.GetLocalAddress(address, localPort));
    EXPECT_EQ(address, "0.0.0.0");
    EXPECT_EQ(localPort, 0);

    unsigned short freePort = freeLoopbackPort();
    ASSERT_TRUE(udp.Bind(freePort));
    ASSERT_TRUE(udp.GetLocalAddress(address, localPort));
    EXPECT_EQ(address, "0.0.0.0");
    EXPECT_EQ(localPort, freePort);

    // An int port arrives as its low 16 bits; the second bind fails but the value is kept.
    int wide = 70000;
    EXPECT_FALSE(udp.BindOnInterface(wide, "127.0.0.1"));
    ASSERT_TRUE(udp.GetLocalAddress(address, localPort));
    EXPECT_EQ(address, "127.0.0.1");
    // 70000 - 65536 = 4464, the low 16 bits of the int.
    EXPECT_EQ(localPort, 4464);
    // EINVAL here comes from binding a socket that is already bound.
    EXPECT_TRUE(loggedErrorContaining(" EINVAL: invalid argument"));
}

TEST_F(UdpManagerTest, BindOnInterfaceRefusesBadAndForeignAddresses) {
    struct Case {
        const char* address;
        const char* logged;
    };
    const Case cases[] = {
        {"not.an.address", " EINVAL: invalid argument"},
        {"", " EINVAL: invalid argument"},
        {"192.0.2.1", " EADDRNOTAVAIL: the specified address is not available on the remote machine"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ofxUDPManager udp;
        ASSERT_TRUE(udp.Create());
        channel->entries.clear();
        EXPECT_FALSE(udp.BindOnInterface(freeLoopbackPort(), c.address));
        ASSERT_EQ(visibleEntries().size(), 1u);
        EXPECT_TRUE(loggedErrorContaining(c.logged));
    }
}

TEST_F(UdpManagerTest, BindMcastOnATakenPortReportsBothEntries) {
    ofxUDPManager holder;
    ASSERT_TRUE(holder.Create());
    // Turning reuse off on the holder makes a second bind to the same port fail with EADDRINUSE.
    ASSERT_TRUE(holder.SetReuseAddress(false));
    unsigned short taken = freeLoopbackPort();
    ASSERT_TRUE(holder.Bind(taken));

    ofxUDPManager udp;
    ASSERT_TRUE(udp.Create());
    channel->entries.clear();
    EXPECT_FALSE(udp.BindMcast(kGroup, taken, "0.0.0.0"));
    std::vector<LogEntry> visible = visibleEntries();
    // BindMcast reports the platform error first and then its own warning naming the port.
    ASSERT_EQ(visible.size(), 2u);
    EXPECT_EQ(visible[0].level, OF_LOG_ERROR);
    EXPECT_EQ(visible[0].module, "ofxNetwork");
    EXPECT_NE(visible[0].message.find(" EADDRINUSE: the socket address of the given addr is already in use"),
              std::string::npos);
    EXPECT_EQ(visible[1].level, OF_LOG_WARNING);
    EXPECT_EQ(visible[1].module, "ofxUDPManager");
    EXPECT_EQ(visible[1].message, "BindMcast(): couldn't bind to port " + std::to_string(taken));
}

TEST_F(UdpManagerTest, AimingAtAResolvedAddressNeedsNoLookup) {
    openPair();
    in_addr resolved{};
    // resolveIPv4Host accepts dotted text and fails on both an empty string and a null pointer.
    ASSERT_TRUE(resolveIPv4Host("127.0.0.1", resolved));
    EXPECT_EQ(resolved.s_addr, htonl(INADDR_LOOPBACK));
    EXPECT_FALSE(resolveIPv4Host("", resolved));
    EXPECT_FALSE(resolveIPv4Host(nullptr, resolved));

    // Connect with a prepared socket address needs no name lookup.
    ASSERT_TRUE(sender.Connect(makeIPv4SocketAddress(resolved, port)));
    EXPECT_EQ(sender.Send("seam", 4), 4);
    char buffer[16];
    ASSERT_EQ(receiveOne(receiver, buffer, sizeof(buffer)), 4);
    EXPECT_EQ(std::string(buffer, 4), "seam");

    ofxUDPManager closed;
    // A wrapper without a socket refuses a prepared address too.
    EXPECT_FALSE(closed.Connect(makeIPv4SocketAddress(resolved, port)));
}

TEST_F(UdpManagerTest, UnresolvedHostLeavesNoDestination) {
    REQUIRE_LOOPBACK_NAMESPACE();
    openPair();
    in_addr resolved{};
    EXPECT_FALSE(resolveIPv4Host("no-such-host.invalid", resolved));
    // Names under .invalid never resolve. The failed Connect returns false without logging, and
    // the sender no longer has its earlier destination, so the next Send fails.
    EXPECT_FALSE(sender.Connect("no-such-host.invalid", port));
    EXPECT_TRUE(channel->entries.empty());
    // Nowhere to send: the platform refuses, which is reported.
    EXPECT_LT(sender.Send("lost", 4), 0);
    EXPECT_EQ(visibleEntries().size(), 1u);

    // A host name the system resolves locally.
    if (resolveIPv4Host("localhost", resolved)) {
        EXPECT_EQ(resolved.s_addr, htonl(INADDR_LOOPBACK));
        ASSERT_TRUE(sender.Connect("localhost", port));
        EXPECT_EQ(sender.Send("name", 4), 4);
        char buffer[16];
        EXPECT_EQ(receiveOne(receiver, buffer, sizeof(buffer)), 4);
    }
}

TEST_F(UdpManagerTest, MulticastReachesAMemberOnLoopback) {
    REQUIRE_LOOPBACK_NAMESPACE();
    unsigned short groupPort = freeLoopbackPort();
    ofxUDPManager member;
    ASSERT_TRUE(member.Create());
    ASSERT_TRUE(member.SetReuseAddress(true));
    ASSERT_TRUE(member.SetNonBlocking(true));
    // Reuse is set before BindMcast so the senders below can bind the same group port.
    ASSERT_TRUE(member.BindMcast(kGroup, groupPort, "0.0.0.0"));

    // Senders bound to the group port on the loopback address and on all interfaces.
    for (const char* interfaceAddress : {"127.0.0.1", "0.0.0.0"}) {
        SCOPED_TRACE(interfaceAddress);
        ofxUDPManager groupSender;
        ASSERT_TRUE(groupSender.Create());
        ASSERT_TRUE(groupSender.SetReuseAddress(true));
        ASSERT_TRUE(groupSender.ConnectMcast(kGroup, groupPort, interfaceAddress));
        EXPECT_EQ(groupSender.Send("{\"type\":\"x\"}", 12), 12);

        char buffer[1000];
        ASSERT_EQ(receiveOne(member, buffer, sizeof(buffer)), 12);
        // The std::string is built up to the first zero byte, which relies on Receive zero-filling
        // the rest of the buffer.
        EXPECT_EQ(std::string(buffer), "{\"type\":\"x\"}");
        std::string address;
        int remotePort = 0;
        ASSERT_TRUE(member.GetRemoteAddress(address, remotePort));
        EXPECT_EQ(address, "127.0.0.1");
        // The remote port equals the group port because ConnectMcast binds the sender to that
        // port.
        EXPECT_EQ(remotePort, groupPort);
    }
    EXPECT_TRUE(visibleEntries().empty());
}

// A group sender bound to one interface sends on that interface whatever the routes say. In a
// network namespace of its own with no multicast route (a child process, so the test's own
// namespace stays as it is), a sender on all interfaces cannot send to the group at all, and
// one bound to 127.0.0.1 still reaches a member on loopback: the send follows the interface,
// not a route.
TEST_F(UdpManagerTest, ConnectMcastOnOneInterfaceSendsOnItWithoutARoute) {
    // The child reports the step where it stopped through its exit status, with a separate code
    // for each point of failure.
    enum Step { Passed, NoNamespace = 10, NoLoopback, NoMember, SentWithoutRoute, NoSender, NotSent, NotReceived };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new network namespace starts with its loopback down and no routes. Creating one needs
        // privileges, so failing here leads to a skip rather than a failure.
        if (unshare(CLONE_NEWNET) != 0) _exit(NoNamespace);
        int control = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq lo{};
        std::strcpy(lo.ifr_name, "lo");
        if (ioctl(control, SIOCGIFFLAGS, &lo) != 0) _exit(NoLoopback);
        // Loopback must be up and allow multicast before the member can join the group.
        lo.ifr_flags |= IFF_UP | IFF_MULTICAST;
        if (ioctl(control, SIOCSIFFLAGS, &lo) != 0) _exit(NoLoopback);
        ::close(control);

        const unsigned short groupPort = 60608;
        nettest::Peer member;
        if (!member.bind("0.0.0.0", groupPort) || !member.join(kGroup)) _exit(NoMember);
        int error = 0;
        {
            ofxUDPManager everywhere;
            everywhere.Create();
            everywhere.SetReuseAddress(true);
            everywhere.ConnectMcast(kGroup, groupPort, "0.0.0.0");
            // With no multicast route, a sender on all interfaces must fail. If it sends, the
            // namespace does not show the case the test needs.
            if (everywhere.SendUnlogged("all", 3, error) >= 0) _exit(SentWithoutRoute);
        }
        ofxUDPManager chosen;
        if (!chosen.Create() || !chosen.SetReuseAddress(true) || !chosen.ConnectMcast(kGroup, groupPort, "127.0.0.1"))
            _exit(NoSender);
        if (chosen.SendUnlogged("chosen", 6, error) != 6) _exit(NotSent);
        std::string got;
        if (!member.receive(got, 2000) || got != "chosen") _exit(NotReceived);
        _exit(Passed);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child killed by a signal has no exit status to read, so that case fails here first.
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    const int step = WEXITSTATUS(status);
    if (step == NoNamespace) GTEST_SKIP() << "cannot make a network namespace here";
    EXPECT_NE(step, NoLoopback) << "could not bring loopback up in the child's namespace";
    EXPECT_NE(step, NoMember) << "no group member on loopback";
    EXPECT_NE(step, SentWithoutRoute) << "a sender on all interfaces sent without a route: the check shows nothing";
    EXPECT_NE(step, NoSender) << "ConnectMcast on 127.0.0.1 failed";
    EXPECT_NE(step, NotSent) << "a sender bound to 127.0.0.1 could not send to the group without a route";
    EXPECT_NE(step, NotReceived) << "the member on loopback got nothing";
    EXPECT_EQ(step, Passed);
}

TEST_F(UdpManagerTest, WaitsReportReadyOrTimeUp) {
    openPair();
    // With nothing queued, the 1000-microsecond wait runs out and returns -2. A fresh UDP socket
    // can be written to at once, so a zero-timeout WaitWritable gives 0.
    EXPECT_EQ(receiver.WaitReadable(0, 1000), -2);
    EXPECT_EQ(sender.WaitWritable(0, 0), 0);
    sendBytes(1, 'w');
    EXPECT_EQ(receiver.WaitReadable(2, 0), 0);
    EXPECT_TRUE(channel->entries.empty());
}

TEST_F(UdpManagerTest, ErrorCodesTable) {
    struct Case {
        int code;
        ofLogLevel level;  // OF_LOG_SILENT for no entry
        std::string message;
    };
    // Codes meaning nothing wrong or try again log nothing. Known errors log at error level with a
    // description. An unknown code such as ENETDOWN gets a generic text at verbose level only.
    const std::vector<Case> cases = {
        {0, OF_LOG_SILENT, ""},
        {EINTR, OF_LOG_SILENT, ""},
        {EWOULDBLOCK, OF_LOG_SILENT, ""},
        {EAGAIN, OF_LOG_SILENT, ""},
        {EINPROGRESS, OF_LOG_SILENT, ""},
        {EALREADY, OF_LOG_SILENT, ""},
        {EADDRINUSE, OF_LOG_ERROR, ": 321 EADDRINUSE: the socket address of the given addr is already in use"},
        {EBADF, OF_LOG_ERROR, ": 321 EBADF: invalid socket"},
        {ECONNREFUSED, OF_LOG_ERROR,
         ": 321 ECONNREFUSED: the server has actively refused to establish the connection"},
        {ENOMEM, OF_LOG_ERROR, ": 321 ENOMEM: insufficient memory to complete the request"},
        // A failed multicast join: it must reach the console.
        {ENODEV, OF_LOG_ERROR, ": 321 ENODEV: no network interface for the address or the multicast group"},
        {ENETDOWN, OF_LOG_VERBOSE,
         ": 321 unknown error: " + std::to_string(ENETDOWN) + " see errno.h for description of the error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        channel->entries.clear();
        // The second argument appears after a colon and a space at the start of the message, as
        // the 321 in each expected text shows.
        logNetworkError(c.code, 321);
        if (c.level == OF_LOG_SILENT) {
            EXPECT_TRUE(channel->entries.empty());
            continue;
        }
        ASSERT_EQ(channel->entries.size(), 1u);
        EXPECT_EQ(channel->entries[0].level, c.level);
        EXPECT_EQ(channel->entries[0].module, "ofxNetwork");
        EXPECT_EQ(channel->entries[0].message, c.message);
    }
}

}  // namespace
