// Destination texts: how they are cut, how their hosts are resolved without holding up the
// sender, and how a failing destination is held back. No sockets: a scripted look-up and clock.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "DestinationList.h"
#include "DestinationResolver.h"
#include "DestinationTargets.h"
#include "LogCapture.h"

namespace {

using Clock = DestinationResolver::Clock;
using namespace std::chrono_literals;

// A look-up whose answers the test scripts, and that can be made to hang until released
// (for at most hangLimit). The resolver's worker may outlive the resolver, so the look-up
// function holds its script through a shared pointer, as any look-up given to it must.
struct ScriptedLookup {
    struct Script {
        std::mutex stateMutex;  // guards everything below
        std::condition_variable changed;
        bool hang = false;
        bool answer = true;
        std::string address = "10.0.0.1";
        int calls = 0;
    };
    std::shared_ptr<Script> script = std::make_shared<Script>();
    std::chrono::milliseconds hangLimit{10000};

    DestinationResolver::Lookup function() const {
        return [s = script, limit = hangLimit](const std::string&, in_addr& out) {
            std::unique_lock<std::mutex> lock(s->stateMutex);
            ++s->calls;
            s->changed.notify_all();
            s->changed.wait_for(lock, limit, [&] { return !s->hang; });
            inet_pton(AF_INET, s->address.c_str(), &out);
            return s->answer;
        };
    }
    void set(bool hangs, bool answers, const std::string& text) {
        std::lock_guard<std::mutex> lock(script->stateMutex);
        script->hang = hangs;
        script->answer = answers;
        script->address = text;
        script->changed.notify_all();
    }
    // Waits until the look-up has been called this often.
    bool waitForCalls(int count) {
        std::unique_lock<std::mutex> lock(script->stateMutex);
        return script->changed.wait_for(lock, std::chrono::seconds(10), [&] { return script->calls >= count; });
    }
};

struct FakeClock {
    std::atomic<int64_t> ms{1000000};
    Clock::time_point now() const { return Clock::time_point(std::chrono::milliseconds(ms.load())); }
    void advance(std::chrono::milliseconds d) { ms += d.count(); }
};

std::string dotted(const in_addr& a) {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof(text));
    return text;
}

class DestinationResolverConcurrentTest : public ::testing::Test {
protected:
    ScriptedLookup lookup;
    FakeClock clock;
    DestinationResolver resolver{lookup.function(), [this] { return clock.now(); }};
};

}  // namespace

TEST(DestinationCutTest, TextsSplitIntoHostAndPort) {
    using Cut = DestinationTargets::Cut;
    struct Case {
        const char* text;
        Cut cut;
        const char* host;
        int port;  // as read, also when out of range
    };
    const Case cases[] = {
        {"192.168.1.20:6000", Cut::Usable, "192.168.1.20", 6000},
        {"host: 6000", Cut::Usable, "host", 6000},
        {"host:6000abc", Cut::Usable, "host", 6000},
        {"host:+6000", Cut::Usable, "host", 6000},
        {"host:65535", Cut::Usable, "host", 65535},
        {"host:0", Cut::Usable, "host", 0},
        {"host:", Cut::Usable, "host", 0},
        {"host:PORT", Cut::Usable, "host", 0},
        {":9000", Cut::Usable, "", 9000},
        // Refused, not cut to 16 bits (which would give 4464, 0, 16256, 9004, 65535).
        {"127.0.0.1:70000", Cut::PortOutOfRange, "127.0.0.1", 70000},
        {"127.0.0.1:65536", Cut::PortOutOfRange, "127.0.0.1", 65536},
        {"127.0.0.1:606080", Cut::PortOutOfRange, "127.0.0.1", 606080},
        {"127.0.0.1: 74540x", Cut::PortOutOfRange, "127.0.0.1", 74540},
        {"127.0.0.1:-1", Cut::PortOutOfRange, "127.0.0.1", -1},
        {"127.0.0.1:99999999999", Cut::PortOutOfRange, "127.0.0.1", 2147483647},
        {"127.0.0.1:-99999999999", Cut::PortOutOfRange, "127.0.0.1", -2147483647 - 1},
        {"127.0.0.1", Cut::Unusable, "", 0},
        {"127.0.0.1:9000:1", Cut::Unusable, "", 0},
        {"127.0.0.1:70000:1", Cut::Unusable, "", 0},
        {"::1", Cut::Unusable, "", 0},
        {"", Cut::Unusable, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DestinationTargets::Parts parts;
        ASSERT_EQ(DestinationTargets::cut(c.text, parts), c.cut);
        if (c.cut == Cut::Unusable) continue;
        EXPECT_EQ(parts.host, c.host);
        EXPECT_EQ(parts.port, c.port);
        EXPECT_EQ(c.text, parts.host + ":" + parts.portPart);
    }
}

TEST_F(DestinationResolverConcurrentTest, DottedAddressesCostNoLookup) {
    in_addr a{};
    for (int i = 0; i < 100; ++i) ASSERT_EQ(resolver.resolve("127.0.0.1", a), DestinationResolver::Status::Resolved);
    EXPECT_EQ(dotted(a), "127.0.0.1");
    resolver.prefetch("10.1.2.3");
    EXPECT_TRUE(resolver.waitIdle(1s));
    EXPECT_EQ(resolver.lookupCount(), 0u);
}

TEST_F(DestinationResolverConcurrentTest, NamesAreLookedUpAtMostOnceASecondAndFailuresAreKeptToo) {
    in_addr a{};
    EXPECT_EQ(resolver.resolve("camhost", a), DestinationResolver::Status::Pending);
    ASSERT_TRUE(resolver.waitIdle(5s));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(resolver.resolve("camhost", a), DestinationResolver::Status::Resolved);
    EXPECT_EQ(dotted(a), "10.0.0.1");
    EXPECT_EQ(resolver.lookupCount(), 1u);

    // A second later the name is looked up again; now it fails, and that is kept a second.
    lookup.set(false, false, "0.0.0.0");
    clock.advance(1000ms);
    resolver.resolve("camhost", a);
    ASSERT_TRUE(resolver.waitIdle(5s));
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(resolver.resolve("camhost", a), DestinationResolver::Status::Failed);
    EXPECT_EQ(resolver.lookupCount(), 2u);
    clock.advance(999ms);
    resolver.resolve("camhost", a);
    ASSERT_TRUE(resolver.waitIdle(5s));
    EXPECT_EQ(resolver.lookupCount(), 2u);

    // Each name has its own time.
    resolver.resolve("other", a);
    ASSERT_TRUE(resolver.waitIdle(5s));
    EXPECT_EQ(resolver.lookupCount(), 3u);
}

TEST_F(DestinationResolverConcurrentTest, SlowNameServerNeverHoldsUpTheCaller) {
    in_addr a{};
    resolver.prefetch("camhost");
    ASSERT_TRUE(resolver.waitIdle(5s));

    lookup.set(true, true, "10.0.0.2");  // the next look-up hangs
    clock.advance(1500ms);
    // While the fresh look-up hangs, the last answer keeps serving at once.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(resolver.resolve("camhost", a), DestinationResolver::Status::Resolved);
    EXPECT_EQ(dotted(a), "10.0.0.1");
    // A name never answered yet is pending, not waited for (the worker is still busy).
    EXPECT_EQ(resolver.resolve("newhost", a), DestinationResolver::Status::Pending);
    EXPECT_FALSE(resolver.waitIdle(50ms));

    lookup.set(false, true, "10.0.0.2");
    ASSERT_TRUE(resolver.waitIdle(5s));
    EXPECT_EQ(resolver.resolve("camhost", a), DestinationResolver::Status::Resolved);
    EXPECT_EQ(dotted(a), "10.0.0.2");
    EXPECT_EQ(resolver.resolve("newhost", a), DestinationResolver::Status::Resolved);
}

TEST(DestinationTargetsTest, FailingDestinationIsReportedAtMostOnceASecondButStillTried) {
    DestinationList list;
    list.add("127.0.0.1:9001");
    list.add("127.0.0.1:9002");
    list.add("127.0.0.1:9001");
    list.add("nonsense");
    DestinationTargets targets(list, "Mirva2Sender");
    Clock::time_point t0 = Clock::now();

    auto states = [&] {
        std::string s;
        for (auto& t : targets.prepare()) s += t.state == DestinationTargets::State::Ready ? 'R' : '-';
        return s;
    };
    EXPECT_EQ(states(), "RRR-");
    auto& first = targets.prepare().front();
    EXPECT_EQ(ntohs(first.address.sin_port), 9001);
    EXPECT_TRUE(targets.reportDue(first, t0));
    // A failure costs no sample: every destination is still tried.
    EXPECT_EQ(states(), "RRR-");
    // The duplicate is the same destination and shares its report pace.
    EXPECT_FALSE(targets.reportDue(targets.prepare()[2], t0 + 500ms));
    EXPECT_TRUE(targets.reportDue(targets.prepare()[1], t0 + 500ms));
    EXPECT_FALSE(targets.reportDue(targets.prepare()[0], t0 + 999ms));
    // An edit of the list keeps the pace of destinations that stay.
    list.remove(1);
    EXPECT_EQ(states(), "RR-");
    EXPECT_FALSE(targets.reportDue(targets.prepare()[0], t0 + 999ms));
    EXPECT_TRUE(targets.reportDue(targets.prepare()[0], t0 + 1000ms));
}

TEST(DestinationTargetsTest, PortOutOfRangeIsSaidWhenAddedThenSkippedInSilence) {
    ScriptedLookup lookup;
    DestinationList list;
    LogCapture log;
    DestinationTargets targets(list, "OscSender", lookup.function());
    for (const char* text : {"farhost:70000", "camhost:9000"}) {
        list.add(text);
        targets.prefetch(text);
    }
    ASSERT_TRUE(targets.resolver.waitIdle(5s));
    EXPECT_EQ(targets.resolver.lookupCount(), 1u) << "a host never sent to is not looked up";
    const std::vector<std::string> said = {
        "[warning] OscSender: destination \"farhost:70000\" is not sent to: its port 70000 lies outside 0 to 65535"};
    EXPECT_EQ(log.lines(), said);

    for (int i = 0; i < 100; ++i) {
        std::vector<DestinationTargets::Target>& sent = targets.prepare();
        ASSERT_EQ(sent.size(), 2u);
        ASSERT_EQ(sent[0].state, DestinationTargets::State::Skip);
        ASSERT_EQ(sent[1].state, DestinationTargets::State::Ready);
    }
    EXPECT_EQ(log.lines(), said) << "no line per send";
    EXPECT_EQ(targets.resolver.lookupCount(), 1u);
}

TEST(DestinationTargetsTest, PendingFirstLookUpIsSaidOnceAndNotSentTo) {
    ScriptedLookup lookup;
    lookup.set(true, true, "10.0.0.9");  // the name server has not answered yet
    DestinationList list;
    list.add("slowhost:9000");
    list.add("127.0.0.1:9001");
    list.add("slowhost:9000");
    LogCapture log;
    DestinationTargets targets(list, "Mirva2Sender", lookup.function());

    auto states = [&] {
        std::string s;
        for (auto& t : targets.prepare())
            s += t.state == DestinationTargets::State::Ready     ? 'R'
                 : t.state == DestinationTargets::State::Pending ? 'P'
                                                                 : '-';
        return s;
    };
    for (int i = 0; i < 100; ++i) ASSERT_EQ(states(), "PRP");
    const std::string notice =
        "[notice ] Mirva2Sender: waiting for the address of slowhost:9000; its samples are not sent until it resolves";
    auto notices = [&] {
        int n = 0;
        for (const auto& line : log.lines())
            if (line.find("waiting for the address of") != std::string::npos) ++n;
        return n;
    };
    // One line for the destination (its duplicate included), not one per sample.
    EXPECT_EQ(notices(), 1);
    EXPECT_TRUE(log.contains(notice));

    // An edit of the list does not say it again.
    list.add("127.0.0.1:9002");
    EXPECT_EQ(states(), "PRPR");
    EXPECT_EQ(notices(), 1);

    lookup.set(false, true, "10.0.0.9");
    ASSERT_TRUE(targets.resolver.waitIdle(5s));
    EXPECT_EQ(states(), "RRRR");
    EXPECT_EQ(ntohs(targets.prepare()[0].address.sin_port), 9000);
    EXPECT_EQ(dotted(targets.prepare()[0].address.sin_addr), "10.0.0.9");
    EXPECT_EQ(notices(), 1);
}

// Run under ThreadSanitizer too. The end of the program must not wait for a name server: the
// resolver goes at once while a slow look-up goes on, and once that look-up returns nothing
// of the resolver is touched (a heap clock makes a late read a use after free under ASan).
TEST(DestinationResolverConcurrentShutdownTest, EndDoesNotWaitForALookUpInProgress) {
    ScriptedLookup lookup;
    lookup.hangLimit = 4000ms;  // a look-up that takes 4 s
    lookup.set(true, true, "10.0.0.1");
    std::weak_ptr<ScriptedLookup::Script> held = lookup.script;
    auto clock = std::make_unique<FakeClock>();
    auto resolver =
        std::make_unique<DestinationResolver>(lookup.function(), [c = clock.get()] { return c->now(); });

    in_addr a{};
    EXPECT_EQ(resolver->resolve("slowhost", a), DestinationResolver::Status::Pending);
    ASSERT_TRUE(lookup.waitForCalls(1));

    auto start = Clock::now();
    resolver.reset();
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(took.count(), 500) << "the destructor waited for the look-up";
    clock.reset();

    // The look-up now returns into a worker whose resolver is gone; it ends and lets go of
    // its state, and with it of the look-up function.
    lookup.set(false, true, "10.0.0.1");
    lookup.script.reset();
    auto deadline = Clock::now() + 10s;
    while (!held.expired() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(held.expired()) << "the worker kept the resolver's state";
}

TEST(DestinationResolverConcurrentShutdownTest, IdleWorkerEndsWithTheResolver) {
    ScriptedLookup lookup;
    std::weak_ptr<ScriptedLookup::Script> held = lookup.script;
    {
        DestinationResolver resolver(lookup.function(), &Clock::now);
        resolver.prefetch("camhost");
        ASSERT_TRUE(resolver.waitIdle(5s));
        lookup.script.reset();
    }
    // The idle worker ends with the resolver instead of lingering.
    auto deadline = Clock::now() + 5s;
    while (!held.expired() && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(held.expired());
}
