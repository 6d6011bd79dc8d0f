// End to end inside a private network namespace: the real hub thread samples at rate 500
// and every released sample reaches the multicast group, the unicast destinations and the
// OSC destinations, read by real sockets on loopback.
#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "EncoderManager.h"
#include "../support/NetTestSupport.h"

using nettest::CollectingReceiver;
using nettest::Datagram;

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

}  // namespace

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
