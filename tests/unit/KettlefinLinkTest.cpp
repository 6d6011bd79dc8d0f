// The companion-program link: a stand-in companion program (tests/support/companion_standin.py)
// installed under a temporary working directory talks to the server over ports 3002 and 3003.
// Tests that open those ports run only inside a private network namespace.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/NetTestSupport.h"
#include "HubTestSupport.h"
#include "Kettlefin1Listener.h"
#include "LogCapture.h"

namespace fs = std::filesystem;

namespace {

fs::path standinSource() { return fs::path(__FILE__).parent_path().parent_path() / "support" / "companion_standin.py"; }

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::stringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

// A temporary working directory, with the stand-in installed at the program's path when asked.
class CompanionDir {
public:
    explicit CompanionDir(bool install = true, fs::perms mode = fs::perms(0755)) {
        char pattern[] = "/tmp/companion-link-XXXXXX";
        root = mkdtemp(pattern);
        if (!install) return;
        fs::create_directories(programFile().parent_path());
        fs::copy_file(standinSource(), programFile());
        fs::permissions(programFile(), mode);
    }
    ~CompanionDir() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path programFile() const { return root / Kettlefin1Listener::programPath; }
    fs::path beside(const char* name) const { return programFile().parent_path() / name; }

    // The stand-in has bound both its sockets.
    bool waitReady() {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            std::istringstream info(readFile(beside("standin.info")));
            int port = 0;
            if (info >> port >> pid) {
                controlPort = static_cast<unsigned short>(port);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // What the stand-in sends on to the server's port 3002.
    void report(const std::string& bytes) { ASSERT_TRUE(peer.sendTo("127.0.0.1", controlPort, bytes)); }
    std::vector<std::string> received() const { return lines(readFile(beside("received.log"))); }

    fs::path root;
    unsigned short controlPort = 0;
    pid_t pid = -1;
    nettest::Peer peer;
};

// Runs a test in another working directory and comes back.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& dir) : previous(fs::current_path()) { fs::current_path(dir); }
    ~WorkingDirectory() { fs::current_path(previous); }

private:
    fs::path previous;
};

// True when the process is gone: ended and reaped, not a zombie.
bool processGone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

std::vector<int> valuesOf(Kettlefin1Listener& link, const std::string& id) {
    std::lock_guard<std::mutex> lock(link.devicesMutex);
    std::vector<int> out;
    for (auto& d : link.devices)
        if (d.name == id) out.push_back(d.value.get());
    return out;
}

size_t deviceCount(Kettlefin1Listener& link) {
    std::lock_guard<std::mutex> lock(link.devicesMutex);
    return link.devices.size();
}

// The GUI's "Blackout": every network encoder, as ofApp::onBlackout does it.
void pressBlackout(Kettlefin1Listener& link) {
    bool pressed = true;
    for (Kettlefin1* device : link.records()) device->blackout(pressed);
}

class KettlefinLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_LOOPBACK_NAMESPACE();
        t.addPlaceholder();
    }
    void TearDown() override { t.hub.waitForThread(true); }

    bool pumpUntil(const std::function<bool()>& done) {
        return nettest::pumpUntil([&] { t.hub.pass(); }, done, 5000);
    }

    // The Mirva 2 listener of a hub pass has no socket here; its reports stay in the capture.
    LogCapture log;
    TestHub t;
    Kettlefin1Listener& link = t.hub.kettlefin1Listener;
};

TEST_F(KettlefinLinkTest, CompanionStartsBelowTheWorkingDirectoryAndItsReportsBecomeSources) {
    CompanionDir dir;
    // A descriptor that a careless spawn would hand on to the child.
    int leak = open("/dev/null", O_RDONLY);
    ASSERT_GE(leak, 0);
    ASSERT_EQ(dup2(leak, 77), 77);
    {
        WorkingDirectory wd(dir.root);
        link.start();
    }
    close(77);
    close(leak);
    ASSERT_TRUE(link.linkOpen);
    ASSERT_TRUE(dir.waitReady());
    // The program is run as the relative path itself, with no further argument and nothing
    // inherited beyond the standard three.
    EXPECT_EQ(readFile(dir.beside("argv.txt")), std::string(Kettlefin1Listener::programPath) + "\n");
    EXPECT_EQ(readFile(dir.beside("fds.txt")), "");

    dir.report("{\"type\":\"connectReport\",\"id\":\"K1\"}");
    dir.report("{\"type\":\"connectReport\",\"id\":\"K1\"}");
    ASSERT_TRUE(pumpUntil([&] { return deviceCount(link) == 2; }));
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "K1"}));
    {
        std::lock_guard<std::mutex> lock(link.devicesMutex);
        EXPECT_EQ(link.devices[0].ok.getName().rfind("Receiving##", 0), 0u);
        EXPECT_EQ(link.devices[0].value.get(), 0);
    }

    dir.report("{\"type\":\"encoderReport\",\"id\":\"K1\",\"value\":42}");
    ASSERT_TRUE(pumpUntil([&] { return valuesOf(link, "K1") == std::vector<int>{42, 42}; }));
    EXPECT_EQ(t.hub.sourcesSnapshot()[1]->value.get(), 42) << "the hub's copy shares the value";

    // Over 1000 bytes: dropped by the receive; the link goes on.
    std::string longReport = "{\"type\":\"connectReport\",\"id\":\"Long\"}";
    longReport.resize(1001, ' ');
    dir.report(longReport);
    dir.report("{\"type\":\"connectReport\",\"id\":\"K2\"}");
    ASSERT_TRUE(pumpUntil([&] { return deviceCount(link) == 3; }));
    t.hub.pass();
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "K1", "K2"}));
    EXPECT_TRUE(log.contains("EMSGSIZE"));

    pid_t pid = dir.pid;
    link.stop();
    EXPECT_TRUE(processGone(pid)) << "ended and reaped at exit";
    EXPECT_FALSE(link.processInfo.started());
    link.stop();  // nothing left to signal
}

TEST_F(KettlefinLinkTest, CommandsReachTheCompanionOnTheNextPass) {
    CompanionDir dir;
    link.baseDirectory = dir.root.string();
    link.start();
    ASSERT_TRUE(link.linkOpen);
    ASSERT_TRUE(dir.waitReady());
    dir.report("{\"type\":\"connectReport\",\"id\":\"K1\"}");
    dir.report(R"({"type":"connectReport","id":"a\"b\\c"})");
    ASSERT_TRUE(pumpUntil([&] { return deviceCount(link) == 2; }));
    t.hub.pass();

    std::vector<std::string> expected;
    auto expectReceived = [&](std::vector<std::string> more) {
        expected.insert(expected.end(), more.begin(), more.end());
        ASSERT_TRUE(pumpUntil([&] { return dir.received().size() >= expected.size(); }));
        // A few more passes send nothing further.
        for (int i = 0; i < 50; ++i) t.hub.pass();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(dir.received(), expected);
    };

    pressBlackout(link);
    expectReceived({R"({"id":"K1","type":"blackout","value":true})",
                    R"({"id":"a\"b\\c","type":"blackout","value":true})"});
    pressBlackout(link);
    expectReceived({R"({"id":"K1","type":"blackout","value":false})",
                    R"({"id":"a\"b\\c","type":"blackout","value":false})"});

    Kettlefin1& k1 = link.devices[0];
    bool pressed = true;
    // Twice before the next pass: one command with the state it ended in.
    k1.blackout(pressed);
    k1.blackout(pressed);
    expectReceived({R"({"id":"K1","type":"blackout","value":false})"});
    // A newer command replaces one not sent yet; the state it flipped stays.
    k1.blackout(pressed);
    k1.blink(pressed);
    expectReceived({R"({"id":"K1","type":"flashLED","value":true})"});
    EXPECT_EQ(k1.blackoutState, 1);
    EXPECT_EQ(k1.flashState, 1);
    // The status button on the hub's copy runs the device's own command.
    t.hub.sourcesSnapshot()[1]->ok.set(true);
    expectReceived({R"({"id":"K1","type":"flashLED","value":false})"});

    pid_t pid = dir.pid;
    link.stop();
    EXPECT_TRUE(processGone(pid));
}

TEST_F(KettlefinLinkTest, ACompanionIgnoringTheTerminateSignalIsKilledAndReaped) {
    CompanionDir dir;
    std::ofstream(dir.beside("ignore_term")).put('\n');
    link.baseDirectory = dir.root.string();
    link.start();
    ASSERT_TRUE(dir.waitReady());
    pid_t pid = dir.pid;
    link.stop();
    EXPECT_TRUE(processGone(pid));
}

TEST_F(KettlefinLinkTest, WithoutTheProgramTheLinkStaysClosedAndOtherSourcesWork) {
    CompanionDir dir(false);
    testing::internal::CaptureStdout();
    {
        WorkingDirectory wd(dir.root);
        link.start();
    }
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(output, "CreateProcess failed (2).\n");
    EXPECT_FALSE(link.linkOpen);
    EXPECT_FALSE(link.socket.HasSocket());
    EXPECT_FALSE(link.processInfo.started());
    // Port 3002 is not held: a plain bind without address reuse succeeds.
    {
        int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(3002);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
        ::close(probe);
    }
    link.stop();  // nothing was started: nothing is signalled

    // The Mirva 2 input still reaches the source list through the running hub thread.
    testing::internal::CaptureStdout();
    t.hub.mirva2Listener.setup("0.0.0.0");
    testing::internal::GetCapturedStdout();
    t.hub.startThread();
    nettest::Peer peer;
    ASSERT_TRUE(peer.sendTo("236.12.12.12", 60607,
                            "{\"type\":\"zarn_encoder\",\"DeviceName\":\"LensA\",\"RawValue\":5,\"Timecode\":\"Free Run\"}"));
    bool listed = nettest::pumpUntil([] {}, [&] { return t.hub.sourceCount() == 2; }, 5000);
    t.hub.waitForThread(true);
    ASSERT_TRUE(listed);
    EXPECT_EQ(t.hub.sourceNames(), (std::vector<std::string>{"None", "LensA@127.0.0.1"}));
}

TEST_F(KettlefinLinkTest, AProgramThatCannotBeRunReportsTheError) {
    CompanionDir dir(true, fs::perms(0644));
    link.baseDirectory = dir.root.string();
    testing::internal::CaptureStdout();
    link.start();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "CreateProcess failed (13).\n");
    EXPECT_FALSE(link.linkOpen);
}

// Datagram handling without sockets, through the seam behind the receive.
class KettlefinDatagramTest : public ::testing::Test {
protected:
    void handle(const std::string& bytes, const std::string& sender = "127.0.0.1") {
        link.handleDatagram(bytes.data(), bytes.size(), sender);
    }
    Kettlefin1Listener link;
};

TEST_F(KettlefinDatagramTest, OnlyLoopbackSendersAreHeard) {
    handle("{\"type\":\"connectReport\",\"id\":\"Far\"}", "10.0.0.7");
    handle("{\"type\":\"connectReport\",\"id\":\"Far\"}", "192.168.1.20");
    handle("{\"type\":\"connectReport\",\"id\":\"Far\"}", "");
    EXPECT_EQ(deviceCount(link), 0u);
    handle("{\"type\":\"connectReport\",\"id\":\"Near\"}", "127.8.9.10");
    EXPECT_EQ(valuesOf(link, "Near").size(), 1u);
    handle("{\"type\":\"encoderReport\",\"id\":\"Near\",\"value\":5}", "10.0.0.7");
    EXPECT_EQ(valuesOf(link, "Near"), std::vector<int>{0});
}

TEST_F(KettlefinDatagramTest, ReportsAreReadByTheirTypedFields) {
    handle("{\"type\":\"connectReport\",\"id\":\"K1\"}");
    handle("{\"type\":\"connectReport\",\"id\":\"K1\",\"extra\":[1,2]}");
    ASSERT_EQ(valuesOf(link, "K1"), (std::vector<int>{0, 0}));

    struct Row {
        std::string bytes;
        size_t devices;        // records after the datagram
        std::vector<int> k1;   // values of the K1 records after it
    };
    const std::string nulThenMore = "{\"type\":\"connectReport\",\"id\":\"K9\"}" + std::string(1, '\0') + "{\"x\":";
    const std::vector<Row> rows = {
        {R"({"type":"encoderReport","id":"K1","value":12.7})", 2, {12, 12}},
        {R"({"type":"encoderReport","id":"K1","value":-3.9})", 2, {-3, -3}},
        {R"({"type":"encoderReport","id":"K1","value":true})", 2, {1, 1}},
        {R"({"type":"encoderReport","id":"K1","value":2147483647})", 2, {INT_MAX, INT_MAX}},
        {R"({"type":"encoderReport","id":"K1","value":-2147483648})", 2, {INT_MIN, INT_MIN}},
        {R"({"type":"encoderReport","id":"K1","value":7})", 2, {7, 7}},
        // Out of the 32-bit range, or not a number: the message is dropped, nothing changes.
        {R"({"type":"encoderReport","id":"K1","value":2147483648})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":"K1","value":4294967303})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":"K1","value":-1e30})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":"K1","value":"12"})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":"K1","value":null})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":"K1"})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":"Nobody"})", 2, {7, 7}},
        {R"({"type":"encoderReport","id":5,"value":1})", 2, {7, 7}},
        {R"({"type":"connectReport"})", 2, {7, 7}},
        {R"({"type":"connectReport","id":3})", 2, {7, 7}},
        {R"({"id":"K3"})", 2, {7, 7}},
        {R"({"type":7,"id":"K3"})", 2, {7, 7}},
        {R"({"type":"somethingElse","id":"K3"})", 2, {7, 7}},
        {R"([{"type":"connectReport","id":"K3"}])", 2, {7, 7}},
        {"42", 2, {7, 7}},
        {"\"connectReport\"", 2, {7, 7}},
        {"not json", 2, {7, 7}},
        {"{\"type\":\"connectReport\",\"id\":\"\xff\"}", 2, {7, 7}},
        {R"({"type":"connectReport","id":"K3"}{})", 2, {7, 7}},
        {"", 2, {7, 7}},
        {std::string(500, '[') + std::string(500, ']'), 2, {7, 7}},
        {nulThenMore, 3, {7, 7}},
        {R"({"type":"connectReport","id":""})", 4, {7, 7}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        handle(row.bytes);
        EXPECT_EQ(deviceCount(link), row.devices);
        EXPECT_EQ(valuesOf(link, "K1"), row.k1);
    }
    EXPECT_EQ(valuesOf(link, "K9"), std::vector<int>{0});
}

// A companion that reports ever new ids, or one id over and over, must not grow the list
// without bound.
TEST_F(KettlefinDatagramTest, NetworkEncodersStopAtTheLimitWithOneLine) {
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < Kettlefin1Listener::maxDevices + 20; ++i)
        handle("{\"type\":\"connectReport\",\"id\":\"N" + std::to_string(i) + "\"}");
    handle(R"({"type":"encoderReport","id":"N0","value":31})");
    std::string output = testing::internal::GetCapturedStdout();
    EXPECT_EQ(deviceCount(link), Kettlefin1Listener::maxDevices);
    EXPECT_EQ(valuesOf(link, "N0"), std::vector<int>{31});
    EXPECT_TRUE(valuesOf(link, "N1024").empty());
    const std::string line = "Network encoder limit of 1024 reached; new encoders are ignored\n";
    size_t first = output.find(line);
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(output.find(line, first + 1), std::string::npos) << "printed once";
}

TEST(Kettlefin1Test, CommandsFlipTheStateAndKeepOnePendingCommand) {
    Kettlefin1 device;
    device.name = "K1";
    EXPECT_EQ(device.ok.getName().rfind("Receiving##", 0), 0u);
    bool pressed = true;
    device.blackout(pressed);
    EXPECT_EQ(device.takePendingCommand(), R"({"id":"K1","type":"blackout","value":true})");
    EXPECT_EQ(device.takePendingCommand(), "");
    device.blink(pressed);
    device.blink(pressed);
    EXPECT_EQ(device.takePendingCommand(), R"({"id":"K1","type":"flashLED","value":false})");
    EXPECT_EQ(device.blackoutState, 1);
    EXPECT_EQ(device.flashState, 0);
}

}  // namespace

namespace {

// The GUI's commands on the main thread meet the hub thread's polls and merges on the same
// records; run under ThreadSanitizer.
TEST(KettlefinConcurrentTest, GuiCommandsAndHubPollsShareTheRecords) {
    Kettlefin1Listener link;
    std::atomic<bool> done{false};
    std::thread hub([&] {
        for (int i = 0; i < 2000; ++i) {
            std::string connect = "{\"type\":\"connectReport\",\"id\":\"K" + std::to_string(i % 50) + "\"}";
            std::string report = "{\"type\":\"encoderReport\",\"id\":\"K1\",\"value\":" + std::to_string(i) + "}";
            if (i < 200) link.handleDatagram(connect.data(), connect.size(), "127.0.0.1");
            link.handleDatagram(report.data(), report.size(), "127.0.0.1");
            // Without a socket the taken commands go nowhere; taking them is what counts here.
            link.sendPendingCommands();
        }
        done = true;
    });
    bool pressed = true;
    // A bounded number of presses: an unfair lock must not let the presses starve the polls.
    for (int presses = 0; presses < 300 && !done; ++presses) {
        std::this_thread::yield();
        pressBlackout(link);
        Kettlefin1* first = nullptr;
        {
            std::lock_guard<std::mutex> lock(link.devicesMutex);
            if (!link.devices.empty()) first = &link.devices.front();
        }
        // The status button runs blink on the main thread without the collection's lock.
        if (first) first->blink(pressed);
    }
    hub.join();
    EXPECT_EQ(deviceCount(link), 200u);
    EXPECT_EQ(valuesOf(link, "K1"), std::vector<int>(4, 1999));
    // Whatever is still pending carries the state the record ended in.
    Kettlefin1& first = link.devices.front();
    std::string command = first.takePendingCommand();
    if (!command.empty()) {
        bool flash = command.find("flashLED") != std::string::npos;
        int state = flash ? first.flashState : first.blackoutState;
        EXPECT_NE(command.find(state ? "\"value\":true" : "\"value\":false"), std::string::npos) << command;
    }
}

}  // namespace
