// Inside a private network namespace, read by real sockets on loopback: end to end, the real
// hub thread samples at rate 500 and every released sample reaches the multicast group, the
// unicast destinations and the OSC destinations; and both senders send a destination text to
// the same port, or refuse it alike.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EncoderManager.h"
#include "LogCapture.h"
#include "../support/NetTestSupport.h"

using nettest::CollectingReceiver;
using nettest::Datagram;
using nettest::Receiver;

namespace {

// Counts what the hub releases and hands it on to the real sender.
struct CountingSink : SampleSink {
    explicit CountingSink(SampleSink& next) : next(next) {}
    void send(Sample sample) override {
        {
            std::lock_guard<std::mutex> lock(countsMutex);
            ++counts[sample.cameraName];
            ++total;
        }
        next.send(std::move(sample));
    }
    SampleSink& next;
    std::mutex countsMutex;  // guards counts and total
    std::map<std::string, size_t> counts;
    size_t total = 0;
};

std::map<std::string, size_t> camerasOf(const std::vector<Datagram>& datagrams) {
    std::map<std::string, size_t> counts;
    for (const Datagram& d : datagrams) {
        nlohmann::json j = nlohmann::json::parse(d.bytes);
        ++counts[j.at("encoder_data").at("cameraName").get<std::string>()];
    }
    return counts;
}

struct Mirva2Kind {
    using Sender = Mirva2Sender;
    static constexpr const char* name = "Mirva2Sender";
    static constexpr size_t datagramsPerSample = 1;
    static void setup(Mirva2Sender& sender) { sender.setup("0.0.0.0"); }
};

struct OscKind {
    using Sender = OscSender;
    static constexpr const char* name = "OscSender";
    static constexpr size_t datagramsPerSample = 2;  // raw, then mapped
    static void setup(OscSender& sender) { sender.setup(); }
};

template <class Kind>
class DestinationPortNetworkTest : public ::testing::Test {};
using SenderKinds = ::testing::Types<Mirva2Kind, OscKind>;
TYPED_TEST_SUITE(DestinationPortNetworkTest, SenderKinds);

size_t countLinesWith(LogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& line : log.lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

}  // namespace

// A port outside 0..65535 is refused with one line when added, not cut to its low 16 bits:
// the receiver on the port it would have wrapped to gets nothing, while the destination after
// it in the list gets every sample.
TYPED_TEST(DestinationPortNetworkTest, PortsOutsideTheRangeAreRefusedAndTheOthersServed) {
    REQUIRE_LOOPBACK_NAMESPACE();
    struct Case {
        const char* text;
        unsigned short receiver;  // where its samples go, or went when wrapped; 0: none can listen
        const char* line;         // said when added, after "<sender>: "; nullptr when it is sent to
    };
    const Case cases[] = {
        {"127.0.0.1:70000", 4464,
         "destination \"127.0.0.1:70000\" is not sent to: its port 70000 lies outside 0 to 65535"},
        {"127.0.0.1:65536", 0, "destination \"127.0.0.1:65536\" is not sent to: its port 65536 lies outside 0 to 65535"},
        {"127.0.0.1:606080", 16256,
         "destination \"127.0.0.1:606080\" is not sent to: its port 606080 lies outside 0 to 65535"},
        {"127.0.0.1:-1", 65535, "destination \"127.0.0.1:-1\" is not sent to: its port -1 lies outside 0 to 65535"},
        // Beyond int the number read saturates; the port part is quoted as typed.
        {"127.0.0.1:99999999999", 65535,
         "destination \"127.0.0.1:99999999999\" is not sent to: its port \"99999999999\" lies outside 0 to 65535"},
        {"127.0.0.1:60608", 60608, nullptr},
        {"127.0.0.1:65535", 65535, nullptr},
        {"127.0.0.1: 6000", 6000, nullptr},
        {"127.0.0.1:6000abc", 6000, nullptr},
        // Port 0 is tried; the send fails and says so.
        {"127.0.0.1:0", 0, nullptr},
    };
    const std::string good = "127.0.0.1:9100";
    const size_t samples = 3;
    const size_t datagrams = samples * TypeParam::datagramsPerSample;
    Sample sample;
    sample.cameraName = "A";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const bool refused = c.line != nullptr;
        std::optional<Receiver> own;
        if (c.receiver != 0) own.emplace("127.0.0.1", c.receiver);
        Receiver after("127.0.0.1", 9100);
        ASSERT_TRUE(after.ok() && (!own || own->ok()));
        typename TypeParam::Sender sender;
        TypeParam::setup(sender);

        LogCapture log;
        sender.addDestination(c.text);
        sender.addDestination(good);
        std::vector<std::string> expected;
        if (refused) expected.push_back(std::string("[warning] ") + TypeParam::name + ": " + c.line);
        EXPECT_EQ(log.lines(), expected);

        for (size_t i = 0; i < samples; ++i) sender.send(sample);
        EXPECT_EQ(after.drain().size(), datagrams);
        if (own) {
            EXPECT_EQ(own->drain().size(), refused ? 0u : datagrams);
        }
        EXPECT_EQ(countLinesWith(log, "is not sent to"), refused ? 1u : 0u) << "no line per send";
        EXPECT_EQ(countLinesWith(log, "EINVAL") > 0, !refused && c.receiver == 0) << "only port 0 is tried and fails";
        EXPECT_EQ(sender.destinations.get(), (std::vector<std::string>{c.text, good})) << "listed as typed";
    }
}

TEST(HubSendersConcurrentNetworkTest, EverySampleAtRate500ReachesEveryReceiver) {
    REQUIRE_LOOPBACK_NAMESPACE();
    CollectingReceiver group("0.0.0.0", 60608, "236.12.12.12");
    CollectingReceiver mirvaDotted("127.0.0.1", 9101), mirvaNamed("127.0.0.1", 9102);
    CollectingReceiver oscDotted("127.0.0.1", 9103), oscNamed("127.0.0.1", 9104);
    ASSERT_TRUE(group.ok() && group.isMember() && mirvaDotted.ok() && mirvaNamed.ok() && oscDotted.ok() &&
                oscNamed.ok());

    testing::internal::CaptureStdout();  // source records print their labels
    EncoderManager hub;
    hub.setupWait = [](std::chrono::nanoseconds) {};
    CountingSink released(hub.mirva2Sender);
    hub.mirva2Output = &released;
    {
        auto none = std::make_unique<EncoderObject>();
        none->name = "None";
        auto device = std::make_unique<EncoderObject>();
        device->name = "Lens";
        device->value.set(1234);
        std::lock_guard<std::mutex> lock(hub.encodersMutex);
        hub.encoders.push_back(std::move(none));
        hub.encoders.push_back(std::move(device));
    }
    {
        std::lock_guard<std::mutex> lock(hub.camerasMutex);
        for (const char* name : {"CamA", "CamB"}) {
            Camera c;
            c.name.set(name);
            c.focusSource.set(1);
            hub.cameras.push_back(c);
        }
    }
    EXPECT_EQ(hub.outputer.outputRate.get(), 500);

    // The senders' part of the hub's set-up, then the hub thread.
    hub.mirva2Sender.setup(hub.mirva2Sender.adapterSelector.selectedIP.get());
    hub.oscSender.setup();
    hub.mirva2Listener.setup(hub.mirva2Sender.adapterSelector.selectedIP.get());
    hub.mirva2Sender.addDestination("127.0.0.1:9101");
    hub.mirva2Sender.addDestination("localhost:9102");
    hub.oscSender.addDestination("127.0.0.1:9103");
    hub.oscSender.addDestination("localhost:9104");
    ASSERT_TRUE(hub.mirva2Sender.targets.resolver.waitIdle(std::chrono::seconds(10)));
    ASSERT_TRUE(hub.oscSender.targets.resolver.waitIdle(std::chrono::seconds(10)));

    auto start = std::chrono::steady_clock::now();
    hub.startThread();
    // Long enough for the host names to be looked up again while samples go out.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    hub.stopThread();
    hub.waitForThread();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    testing::internal::GetCapturedStdout();
    for (CollectingReceiver* r : {&group, &mirvaDotted, &mirvaNamed, &oscDotted, &oscNamed}) r->stop();

    const size_t total = released.total;
    const double instants = total / 2.0;
    EXPECT_EQ(released.counts["CamA"], released.counts["CamB"]);
    // Rate 500: never more instants than the period allows; a loaded machine may give fewer.
    EXPECT_LE(instants, 500.0 * elapsed + 2);
    EXPECT_GE(instants, 0.4 * 500.0 * elapsed);

    std::vector<Datagram> fromGroup = group.all();
    EXPECT_EQ(fromGroup.size(), total);
    EXPECT_EQ(camerasOf(fromGroup), released.counts);
    for (const Datagram& d : fromGroup) {
        EXPECT_EQ(d.fromPort, 60608);
        nlohmann::json j = nlohmann::json::parse(d.bytes).at("encoder_data");
        EXPECT_EQ(j.at("focusRaw").get<int>(), 1234);
        EXPECT_EQ(j.at("irisRaw").get<int>(), 0);
        if (HasFailure()) break;
    }
    EXPECT_EQ(camerasOf(mirvaDotted.all()), released.counts);
    EXPECT_EQ(camerasOf(mirvaNamed.all()), released.counts);
    EXPECT_EQ(oscDotted.all().size(), 2 * total);
    EXPECT_EQ(oscNamed.all().size(), 2 * total);
}
