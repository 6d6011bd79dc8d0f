// The adapter list built from an injected host look-up, and the two parameters kept in step.
#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../support/NetTestSupport.h"
#include "NetworkAdapterSelector.h"

namespace {

using Lookup = NetworkAdapterSelector::HostLookup;
using Outcome = NetworkAdapterSelector::HostLookup::Outcome;

// The resolver copies its arguments and leaves outcome at its default. Under that default, the
// constructor lists the addresses, as the first test shows.
NetworkAdapterSelector::HostResolver resolvesTo(std::vector<std::string> addresses,
                                                const std::string& hostName = "studio") {
    return [addresses, hostName] {
        Lookup lookup;
        lookup.hostName = hostName;
        lookup.addresses = addresses;
        return lookup;
    };
}

// Pairs the selector with everything it printed while being constructed.
struct Built {
    std::unique_ptr<NetworkAdapterSelector> selector;
    std::string console;
};

// stdout is captured only around construction, because the constructor reports the host name or
// the error there.
Built build(NetworkAdapterSelector::HostResolver resolver) {
    testing::internal::CaptureStdout();
    Built built;
    // Held in a unique_ptr so a test can destroy the selector while copies of its parameters
    // remain.
    built.selector = std::make_unique<NetworkAdapterSelector>(std::move(resolver));
    built.console = testing::internal::GetCapturedStdout();
    return built;
}

TEST(NetworkAdapterSelectorTest, ConstructionListsLoopbackThenTheHostAddresses) {
    Built built = build(resolvesTo({"192.168.1.20"}));
    NetworkAdapterSelector& s = *built.selector;
    // Loopback is always put before the host's addresses.
    EXPECT_EQ(s.adapters, (std::vector<std::string>{"127.0.0.1", "192.168.1.20"}));
    EXPECT_EQ(built.console, "NetworkAdapterSelector:: Host name is studio.\n");

    // The initial pair is not in step until something sets one of them.
    EXPECT_EQ(s.selectedIP.get(), "0.0.0.0");
    EXPECT_EQ(s.selectedIndex.get(), 1);
    EXPECT_EQ(s.selectedIP.getName(), "##SelectedIP1");
    EXPECT_EQ(s.selectedIndex.getName(), "##selectedipindex");
    EXPECT_EQ(s.selectedIndex.getMin(), 0);
    // The range is fixed at 0..3 whatever the list length.
    EXPECT_EQ(s.selectedIndex.getMax(), 3);
}

TEST(NetworkAdapterSelectorTest, FailedLookupsLeaveAnEmptyListAndSay) {
    struct Case {
        Lookup lookup;
        std::string console;
    };
    Lookup noName;
    noName.outcome = Outcome::NoHostName;
    // The error code is printed as given; a failed name query carries no host name.
    noName.errorCode = 36;
    Lookup badLookup;
    badLookup.outcome = Outcome::BadLookup;
    // A bad look-up still prints the host name before the error line.
    badLookup.hostName = "studio";
    const Case cases[] = {
        {noName, "NetworkAdapterSelector:: Error 36 when getting local host name.\n"},
        {badLookup, "NetworkAdapterSelector:: Host name is studio.\nNetworkAdapterSelector:: Bad host lookup.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.console);
        Lookup lookup = c.lookup;
        // The lookup is copied into the lambda so the resolver owns its own copy.
        Built built = build([lookup] { return lookup; });
        NetworkAdapterSelector& s = *built.selector;
        EXPECT_EQ(built.console, c.console);
        EXPECT_TRUE(s.adapters.empty());

        // With nothing listed, any address falls back to loopback and index 0.
        s.selectedIP.set("192.168.1.20");
        EXPECT_EQ(s.selectedIP.get(), "127.0.0.1");
        EXPECT_EQ(s.selectedIndex.get(), 0);
        // Index 2 lies outside the empty list, so the address is left as loopback while the index
        // is stored.
        s.selectedIndex.set(2);
        EXPECT_EQ(s.selectedIndex.get(), 2);
        EXPECT_EQ(s.selectedIP.get(), "127.0.0.1");
    }
}

// The start takes a saved address for the multicast sockets only when this start lists it and
// a crew chose it: "0.0.0.0" (every interface, a first start's file) and "127.0.0.1" (put in
// place of any unlisted address) are nobody's choice. Otherwise the selection stays "0.0.0.0".
TEST(NetworkAdapterSelectorTest, SavedAddressIsTakenAtStartOnlyWhenListedAndChosen) {
    struct Case {
        std::vector<std::string> hostAddresses;
        std::string saved;
        bool taken;
        std::string ip;
        int index;
    };
    const std::vector<std::string> two = {"192.168.1.20", "10.0.0.5"};
    const Case cases[] = {
        {two, "10.0.0.5", true, "10.0.0.5", 2},
        {two, "192.168.1.20", true, "192.168.1.20", 1},
        {two, "0.0.0.0", false, "0.0.0.0", 1},
        {two, "127.0.0.1", false, "0.0.0.0", 1},
        {two, "10.0.0.9", false, "0.0.0.0", 1},
        {two, "", false, "0.0.0.0", 1},
        {two, " 10.0.0.5", false, "0.0.0.0", 1},
        {{"127.0.0.1"}, "127.0.0.1", false, "0.0.0.0", 1},
        {{"10.0.0.5", "10.0.0.5"}, "10.0.0.5", true, "10.0.0.5", 1},
        {{}, "10.0.0.5", false, "0.0.0.0", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("saved \"" + c.saved + "\" with " + std::to_string(c.hostAddresses.size()) + " host addresses");
        Built built = build(resolvesTo(c.hostAddresses));
        NetworkAdapterSelector& s = *built.selector;
        EXPECT_EQ(s.takeSavedAtStart(c.saved), c.taken);
        EXPECT_EQ(s.selectedIP.get(), c.ip);
        EXPECT_EQ(s.selectedIndex.get(), c.index);
    }
}

TEST(NetworkAdapterSelectorTest, DuplicatesAreKeptAndTheFirstMatchWins) {
    Built built = build(resolvesTo({"127.0.0.1", "10.0.0.5", "10.0.0.5"}));
    NetworkAdapterSelector& s = *built.selector;
    // Loopback is added even when the host also reports it, so the list can hold duplicates.
    EXPECT_EQ(s.adapters, (std::vector<std::string>{"127.0.0.1", "127.0.0.1", "10.0.0.5", "10.0.0.5"}));

    s.selectedIP.set("10.0.0.5");
    // The search stops at the first match: index 2, not 3.
    EXPECT_EQ(s.selectedIndex.get(), 2);
    s.selectedIP.set("127.0.0.1");
    EXPECT_EQ(s.selectedIndex.get(), 0);
    s.selectedIndex.set(3);
    // Index 3 names the second copy, which holds the same address.
    EXPECT_EQ(s.selectedIP.get(), "10.0.0.5");
}

TEST(NetworkAdapterSelectorTest, IndexSetsTheAddressOnlyInsideTheList) {
    Built built = build(resolvesTo({"10.0.0.5", "10.0.0.6"}));
    NetworkAdapterSelector& s = *built.selector;
    struct Step {
        int index;
        std::string ip;  // expected address afterwards
    };
    const Step steps[] = {
        {2, "10.0.0.6"}, {0, "127.0.0.1"}, {1, "10.0.0.5"},
        {3, "10.0.0.5"},  // beyond the list: the address stays
        {-1, "10.0.0.5"}, {7, "10.0.0.5"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.index);
        s.selectedIndex.set(step.index);
        // The index is stored as given, even below 0 or above the parameter's maximum of 3.
        EXPECT_EQ(s.selectedIndex.get(), step.index);
        EXPECT_EQ(s.selectedIP.get(), step.ip);
    }
}

TEST(NetworkAdapterSelectorTest, AddressSetsTheIndexOrFallsBackToLoopback) {
    Built built = build(resolvesTo({"10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"}));
    NetworkAdapterSelector& s = *built.selector;
    struct Step {
        std::string set;
        std::string ip;
        int index;
    };
    const Step steps[] = {
        {"10.0.0.2", "10.0.0.2", 2},
        {"10.0.0.5", "10.0.0.5", 5},  // beyond the combo's range, stored all the same
        {"0.0.0.0", "127.0.0.1", 0},  // what a first start writes to the settings file
        {"192.168.7.7", "127.0.0.1", 0},
        {"10.0.0.3 ", "127.0.0.1", 0},  // byte for byte
        {"", "127.0.0.1", 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.set);
        s.selectedIP.set(step.set);
        EXPECT_EQ(s.selectedIP.get(), step.ip);
        EXPECT_EQ(s.selectedIndex.get(), step.index);
    }
}

TEST(NetworkAdapterSelectorTest, SettingTheSameAddressSearchesAgain) {
    Built built = build(resolvesTo({"10.0.0.5"}));
    NetworkAdapterSelector& s = *built.selector;
    s.selectedIP.set("10.0.0.5");
    s.selectedIndex.set(3);  // beyond the list: the address stays
    ASSERT_EQ(s.selectedIP.get(), "10.0.0.5");
    // Setting an unchanged value still runs the search, which puts the index back to 1.
    s.selectedIP.set("10.0.0.5");
    EXPECT_EQ(s.selectedIndex.get(), 1);
}

// Each outside set notifies each parameter's other listeners at most once: no ping-pong.
TEST(NetworkAdapterSelectorTest, EachSetNotifiesOnceWithoutALoop) {
    Built built = build(resolvesTo({"10.0.0.5", "10.0.0.6"}));
    NetworkAdapterSelector& s = *built.selector;
    int ipNotices = 0;
    int indexNotices = 0;
    // Counts how many notifications each parameter sends per outside set, counting only this
    // test's listeners.
    ofEventListener ipWatch = s.selectedIP.newListener([&](std::string&) { ++ipNotices; });
    ofEventListener indexWatch = s.selectedIndex.newListener([&](int&) { ++indexNotices; });

    struct Case {
        bool setIP;
        std::string ip;
        int index;
        int ipNotices;
        int indexNotices;
    };
    const Case cases[] = {
        {false, "", 2, 1, 1},             // index -> address
        {true, "10.0.0.5", 0, 1, 1},      // address -> index
        {true, "172.16.0.9", 0, 1, 1},    // unlisted address -> loopback, index 0
        {false, "", 9, 0, 1},             // index beyond the list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setIP ? c.ip : std::to_string(c.index));
        // Counts are reset so each case is judged on its own set.
        ipNotices = 0;
        indexNotices = 0;
        if (c.setIP) {
            s.selectedIP.set(c.ip);
        } else {
            s.selectedIndex.set(c.index);
        }
        EXPECT_EQ(ipNotices, c.ipNotices);
        EXPECT_EQ(indexNotices, c.indexNotices);
    }
}

TEST(NetworkAdapterSelectorTest, DestructionTakesTheListenersOffSharedParameters) {
    Built built = build(resolvesTo({"10.0.0.5"}));
    // These copies share the selector's values and listener lists, so they can be inspected after
    // the selector is gone.
    ofParameter<std::string> ip = built.selector->selectedIP;
    ofParameter<int> index = built.selector->selectedIndex;
    // The single listener on each is the selector's own, which keeps the pair in step.
    ASSERT_EQ(ip.getNumListeners(), 1u);
    ASSERT_EQ(index.getNumListeners(), 1u);
    built.selector.reset();
    EXPECT_EQ(ip.getNumListeners(), 0u);
    EXPECT_EQ(index.getNumListeners(), 0u);
    // After destruction, sets reach no selector: the index change leaves the address untouched.
    ip.set("10.0.0.5");
    index.set(0);
    EXPECT_EQ(ip.get(), "10.0.0.5");
}

// The system's look-up: whatever it finds, the console and the list take their fixed form.
TEST(NetworkAdapterSelectorTest, SystemLookupGivesDottedAddresses) {
    // Resolving the host name may ask a name server; only where nothing can leave the machine.
    if (!nettest::onlyLoopbackInterfaces()) GTEST_SKIP() << "needs a private network namespace (unshare -rn ...)";
    // Passing no resolver makes the selector use the system look-up. The next call repeats it to
    // learn what it found.
    Built built = build(nullptr);
    NetworkAdapterSelector& s = *built.selector;
    Lookup lookup = NetworkAdapterSelector::lookUpLocalHost();
    switch (lookup.outcome) {
        case Outcome::Resolved:
            EXPECT_EQ(built.console, "NetworkAdapterSelector:: Host name is " + lookup.hostName + ".\n");
            ASSERT_FALSE(s.adapters.empty());
            EXPECT_EQ(s.adapters[0], "127.0.0.1");
            // One more entry than the look-up returned: the loopback added in front.
            EXPECT_EQ(s.adapters.size(), lookup.addresses.size() + 1);
            for (const std::string& address : s.adapters) {
                in_addr parsed{};
                // inet_pton returns 1 only for a valid dotted IPv4 address.
                EXPECT_EQ(inet_pton(AF_INET, address.c_str(), &parsed), 1) << address;
            }
            break;
        case Outcome::BadLookup:
            EXPECT_NE(built.console.find("NetworkAdapterSelector:: Bad host lookup.\n"), std::string::npos);
            EXPECT_TRUE(s.adapters.empty());
            break;
        case Outcome::NoHostName:
            // The error number depends on the system, so only the end of the message is matched.
            EXPECT_NE(built.console.find(" when getting local host name.\n"), std::string::npos);
            EXPECT_TRUE(s.adapters.empty());
            break;
    }
}

}  // namespace
