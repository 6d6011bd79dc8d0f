// The Mirva 2 group's interface through the real sockets. Each case runs in a network namespace
// of its own (PrivateNetwork.h), with loopback only: 127.0.0.1/32 alone stands for a machine on
// which no interface holds the saved adapter's address, a second /32 on lo for an adapter that
// is there, and deleting it for one that goes away while the server runs.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../support/NetTestSupport.h"
#include "../support/TempDataFolder.h"
#include "GroupInterface.h"
#include "HubTestSupport.h"
#include "LogCapture.h"
#include "Mirva2Listener.h"
#include "Mirva2Sender.h"
#include "PrivateNetwork.h"
#include "ofUtils.h"

namespace {

using Holding = GroupInterface::Holding;
using privatenetwork::Loopback;

const char* const kGroup = "236.12.12.12";
const unsigned short kListenerPort = 60607;
// Loopback delivers within the sender's call: what has not come by then is not coming.
const std::chrono::milliseconds kQuiet(10);
const std::string kGoneLine =
    "Mirva 2 group 236.12.12.12 sent and joined on all interfaces from now on: adapter 127.0.0.2 is gone from this "
    "machine\n";

Sample sampleOf(int focus) {
    Sample s;
    s.cameraName = "A";
    s.focusRaw = focus;
    return s;
}

std::string zarn(const std::string& name, int raw) {
    return "{\"type\":\"zarn_encoder\",\"DeviceName\":\"" + name + "\",\"RawValue\":" + std::to_string(raw) +
           ",\"Timecode\":\"Free Run\"}";
}

// The lines the kit logged at level error (socket failures among them).
std::vector<std::string> errorLines(LogCapture& log) {
    const std::string prefix = ofFormatLogLine(OF_LOG_ERROR, "", "");
    std::vector<std::string> errors;
    for (const std::string& line : log.lines())
        if (line.rfind(prefix, 0) == 0) errors.push_back(line);
    return errors;
}

// Whether the listener takes a reading sent to the group on its port within the time;
// loopback delivers at once, so a short time tells "not heard" too.
bool listenerHears(Mirva2Listener& listener, const std::string& device, int millis = 1000) {
    nettest::Peer source;
    return nettest::pumpUntil(
        [&] {
            source.sendTo(kGroup, kListenerPort, zarn(device, 7));
            for (int i = 0; i < 20; ++i) listener.update();
        },
        [&] { return listener.devices.count(device + "@127.0.0.1") != 0; }, millis);
}

void skipUnless(const std::string& why) {
    if (!why.empty()) GTEST_SKIP() << why;
}

TEST(GroupInterfaceTest, AnAddressIsHeldWhereABindFindsIt) {
    struct Case {
        const char* address;
        Holding holding;
        bool loopback;
    };
    // lo with 127.0.0.1/8: Linux makes the whole network local.
    std::string why = privatenetwork::run(Loopback{8, true, {}}, [] {
        const Case cases[] = {
            {"127.0.0.1", Holding::Held, true},
            {"127.0.1.1", Holding::Held, true},  // what a Debian host name resolves to
            {"127.255.255.254", Holding::Held, true},
            {"not an address", Holding::NotHeld, false},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.address);
            GroupInterface::Holder holder = GroupInterface::holderOf(c.address);
            EXPECT_EQ(holder.holding, c.holding);
            EXPECT_EQ(holder.loopback, c.loopback);
            if (c.holding == Holding::Held) {
                EXPECT_EQ(holder.name, "lo");
            }
        }
    });
    skipUnless(why);
    // lo with 127.0.0.1/32 and 127.0.0.2/32: only those two, and only while lo is up.
    why = privatenetwork::run(Loopback{32, true, {"127.0.0.2"}}, [] {
        EXPECT_EQ(GroupInterface::holderOf("127.0.0.1").holding, Holding::Held);
        EXPECT_EQ(GroupInterface::holderOf("127.0.0.2").holding, Holding::Held);
        EXPECT_EQ(GroupInterface::holderOf("127.0.0.3").holding, Holding::NotHeld);
        EXPECT_EQ(GroupInterface::holderOf("127.0.1.1").holding, Holding::NotHeld);
        ASSERT_TRUE(privatenetwork::ip("addr del 127.0.0.2/32 dev lo"));
        EXPECT_EQ(GroupInterface::holderOf("127.0.0.2").holding, Holding::NotHeld);
        ASSERT_TRUE(privatenetwork::ip("link set lo down"));
        EXPECT_EQ(GroupInterface::holderOf("127.0.0.1").holding, Holding::NotHeld);
    });
    skipUnless(why);
}

// At start: the chosen address where it can be used, every interface otherwise, and the
// console says which in one line (the group's and the listener's lines name an interface only
// when the sockets are on it).
TEST(GroupInterfaceTest, AtStartTheGroupIsOnTheChosenInterfaceOnlyWhereItCanBeUsed) {
    struct Case {
        const char* what;
        Loopback network;
        bool noMemberships;  // igmp_max_memberships 0 once the test's receivers joined: every join fails
        std::string chosen;
        std::string console;
        std::string used;  // the address the sockets are on
        std::string from;  // the group's datagrams come from there; "" when nothing can be sent
        bool heard;        // the listener takes the group's readings
        std::vector<std::string> errors;  // the error lines, by a part of each
    };
    const std::string notUsed = "Mirva 2 group 236.12.12.12 sent and joined on all interfaces: adapter 127.0.0.2 is "
                                "not used, ";
    const std::string notJoined = "Mirva 2 group 236.12.12.12 not joined: no Mirva 2 source can be heard\n";
    const std::string loopbackNote = ", a loopback interface: the group reaches this machine only\n";
    const Case cases[] = {
        // The check comes before the bind: no EADDRNOTAVAIL for an address no interface holds.
        {"no interface holds it", {32, true, {}}, false, "127.0.0.2",
         notUsed + "no interface of this machine holds it\nlistening on 0.0.0.0\n215\n", "0.0.0.0", "127.0.0.1", true,
         {}},
        {"held by lo", {32, true, {"127.0.0.2"}}, false, "127.0.0.2",
         "Mirva 2 group 236.12.12.12 sent from and joined on interface 127.0.0.2" + loopbackNote +
             "listening on 127.0.0.2\n215\n",
         "127.0.0.2", "127.0.0.2", true, {}},
        {"in lo's network", {8, true, {}}, false, "127.0.1.1",
         "Mirva 2 group 236.12.12.12 sent from and joined on interface 127.0.1.1" + loopbackNote +
             "listening on 127.0.1.1\n215\n",
         "127.0.1.1", "127.0.1.1", true, {}},
        {"every interface", {8, true, {}}, false, "0.0.0.0", "listening on 0.0.0.0\n215\n", "0.0.0.0", "127.0.0.1",
         true, {}},
        {"the join fails", {32, true, {"127.0.0.2"}}, true, "127.0.0.2",
         notUsed + "the group could not be joined on it\n" + notJoined + "listening on 0.0.0.0\n215\n", "0.0.0.0",
         "127.0.0.1", false, {"ENOBUFS", "ENOBUFS"}},
        {"no route to the group", {8, false, {}}, false, "0.0.0.0", notJoined + "listening on 0.0.0.0\n-1\n",
         "0.0.0.0", "", false, {"ENODEV: no network interface", "ENETUNREACH"}},
    };
    for (const Case& c : cases) {
        std::string why = privatenetwork::run(c.network, [&] {
            SCOPED_TRACE(c.what);
            // Joined before the start, to see the listener's "protocol_definition". Where the
            // listener cannot join, no member may be on its port: Linux gives a socket bound to
            // every address the groups that any socket joined there.
            const bool watchDefinition = !c.from.empty() && c.heard;
            nettest::Receiver definitions("0.0.0.0", kListenerPort, watchDefinition ? kGroup : nullptr);
            ASSERT_TRUE(definitions.ok());
            if (c.noMemberships) {
                ASSERT_TRUE(privatenetwork::setNetSetting("ipv4/igmp_max_memberships", "0"));
            }
            Mirva2Sender sender;
            Mirva2Listener listener;
            GroupInterface group;
            {
                LogCapture log;
                testing::internal::CaptureStdout();
                group.open(sender, listener, c.chosen);
                EXPECT_EQ(testing::internal::GetCapturedStdout(), c.console);
                std::vector<std::string> errors = errorLines(log);
                ASSERT_EQ(errors.size(), c.errors.size()) << (errors.empty() ? "" : errors.front());
                for (size_t i = 0; i < errors.size(); ++i)
                    EXPECT_NE(errors[i].find(c.errors[i]), std::string::npos) << errors[i];
            }
            EXPECT_EQ(group.address(), c.used);
            EXPECT_EQ(listenerHears(listener, "Lens", c.heard ? 1000 : 200), c.heard);
            if (c.from.empty()) return;

            if (watchDefinition) {
                std::optional<nettest::Datagram> definition = definitions.next();
                ASSERT_TRUE(definition.has_value());
                EXPECT_EQ(definition->fromAddress, c.from);
            }
            if (c.noMemberships) {
                ASSERT_TRUE(privatenetwork::setNetSetting("ipv4/igmp_max_memberships", "20"));
            }
            nettest::Receiver groupData("0.0.0.0", Mirva2Sender::kPort, kGroup);
            ASSERT_TRUE(groupData.ok() && groupData.isMember());
            LogCapture log;
            sender.send(sampleOf(1));
            std::vector<nettest::Datagram> got = groupData.drain(kQuiet);
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].fromAddress, c.from);
            EXPECT_EQ(got[0].fromPort, Mirva2Sender::kPort);
            EXPECT_TRUE(errorLines(log).empty());
        });
        skipUnless(why);
    }
}

// While the group is sent from the chosen address, it goes away (a new address from the
// network, an adapter taken out): whichever socket meets it first, the group goes on from
// every interface, with one console line, and no send fails from then on.
TEST(GroupInterfaceTest, AChosenAddressThatGoesAwayTakesTheGroupToEveryInterface) {
    for (const bool sampleFirst : {true, false}) {
        std::string why = privatenetwork::run(Loopback{32, true, {"127.0.0.2"}}, [&] {
            SCOPED_TRACE(sampleFirst ? "a sample's send meets it" : "the definition's send meets it");
            nettest::Receiver groupData("0.0.0.0", Mirva2Sender::kPort, kGroup);
            nettest::Receiver definitions("0.0.0.0", kListenerPort, kGroup);
            ASSERT_TRUE(groupData.ok() && groupData.isMember() && definitions.ok() && definitions.isMember());
            Mirva2Sender sender;
            Mirva2Listener listener;
            GroupInterface group;
            testing::internal::CaptureStdout();
            group.open(sender, listener, "127.0.0.2");
            testing::internal::GetCapturedStdout();
            sender.send(sampleOf(1));
            std::vector<nettest::Datagram> before = groupData.drain(kQuiet);
            ASSERT_EQ(before.size(), 1u);
            ASSERT_EQ(before[0].fromAddress, "127.0.0.2");
            definitions.drain(kQuiet);

            ASSERT_TRUE(privatenetwork::ip("addr del 127.0.0.2/32 dev lo"));
            LogCapture log;
            testing::internal::CaptureStdout();
            const auto gone = std::chrono::steady_clock::now();
            double seconds = -1;
            if (sampleFirst) {
                // Samples at 1000 a second until the group has one again.
                int sent = 0;
                while (seconds < 0 && std::chrono::steady_clock::now() - gone < std::chrono::seconds(3)) {
                    sender.send(sampleOf(++sent));
                    if (groupData.next(std::chrono::milliseconds(1)))
                        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
                }
            } else {
                // No sample is sent; a source announces itself and gets the definition.
                nettest::Peer source;
                EXPECT_TRUE(source.sendTo(kGroup, kListenerPort, "{\"type\":\"device_announcement\"}"));
                // The watcher sees the announcement too.
                auto definitionSeen = [&] {
                    std::optional<nettest::Datagram> d = definitions.next(std::chrono::milliseconds(1));
                    return d && d->bytes.find("protocol_definition") != std::string::npos;
                };
                bool answered = nettest::pumpUntil([&] { listener.update(); }, definitionSeen);
                if (answered) seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - gone).count();
            }
            // From now on nothing fails: a burst of samples all reach the group, from 127.0.0.1.
            for (int i = 0; i < 100; ++i) sender.send(sampleOf(1000 + i));
            std::vector<nettest::Datagram> after = groupData.drain(kQuiet);
            std::string console = testing::internal::GetCapturedStdout();

            EXPECT_GE(seconds, 0) << "the group never came back";
            EXPECT_LT(seconds, 1.0);
            EXPECT_EQ(console, sampleFirst ? kGoneLine : "New Device Connected\n" + kGoneLine + "215\n");
            EXPECT_EQ(group.address(), "0.0.0.0");
            ASSERT_EQ(after.size(), 100u);
            for (const nettest::Datagram& d : after) EXPECT_EQ(d.fromAddress, "127.0.0.1");
            std::vector<std::string> errors = errorLines(log);
            EXPECT_TRUE(errors.empty()) << errors.front();
            EXPECT_TRUE(listener.isJoined());
            EXPECT_TRUE(listenerHears(listener, "Lens"));
        });
        skipUnless(why);
    }
}

// The whole hub: its thread owns the group's sockets after set-up and moves them when the chosen
// address goes away while it samples at 500 a second.
TEST(GroupInterfaceConcurrentTest, TheHubThreadTakesTheGroupToEveryInterfaceWhenTheAddressGoesAway) {
    TempDataFolder data("group-interface");
    ASSERT_TRUE(data.ok());
    std::filesystem::create_directories(data.path() / "lensmaps");
    std::string why = privatenetwork::run(Loopback{32, true, {"127.0.0.2"}}, [&] {
        nettest::CollectingReceiver groupData("0.0.0.0", Mirva2Sender::kPort, kGroup);
        ASSERT_TRUE(groupData.ok() && groupData.isMember());
        // The first datagram from an address after a given time, as seconds after it; -1 for none.
        auto firstFrom = [&](const std::string& address, std::chrono::steady_clock::time_point after) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (std::chrono::steady_clock::now() < deadline) {
                for (const nettest::Datagram& d : groupData.all())
                    if (d.fromAddress == address) {
                        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - after).count();
                        return seconds;
                    }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            return -1.0;
        };
        std::string console;
        double backAfter = -1;
        testing::internal::CaptureStdout();
        {
            TestHub t;
            t.hub.clock = &ofGetElapsedTimeMicros;
            t.hub.mirva2Output = &t.hub.mirva2Sender;
            t.addCamera("A");
            NetworkAdapterSelector& selector = t.hub.mirva2Sender.adapterSelector;
            // As a host name that resolves to it lists it.
            selector.adapters.push_back("127.0.0.2");
            EXPECT_TRUE(selector.takeSavedAtStart("127.0.0.2"));
            t.hub.setup();
            if (firstFrom("127.0.0.2", std::chrono::steady_clock::now()) >= 0) {
                EXPECT_TRUE(privatenetwork::ip("addr del 127.0.0.2/32 dev lo"));
                backAfter = firstFrom("127.0.0.1", std::chrono::steady_clock::now());
            }
        }
        console = testing::internal::GetCapturedStdout();
        groupData.stop();
        EXPECT_GE(backAfter, 0) << console;
        EXPECT_LT(backAfter, 1.0);
        EXPECT_NE(console.find("sent from and joined on interface 127.0.0.2, a loopback interface"), std::string::npos)
            << console;
        size_t at = console.find(kGoneLine);
        EXPECT_NE(at, std::string::npos) << console;
        EXPECT_EQ(console.find(kGoneLine, at + 1), std::string::npos) << console;
        // Once the group is back, it stays: every datagram after the first from 127.0.0.1 is too.
        bool moved = false;
        for (const nettest::Datagram& d : groupData.all()) {
            if (d.fromAddress == "127.0.0.1") moved = true;
            if (moved) {
                EXPECT_EQ(d.fromAddress, "127.0.0.1");
            }
        }
    });
    skipUnless(why);
}

}  // namespace
