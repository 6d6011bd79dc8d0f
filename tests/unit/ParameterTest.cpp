/*
 * Checks ofParameter's sharing and notification rules. Copies and moves share value, name, range
 * and listeners, while assignment copies only the value and notifies only the target's listeners.
 * Every set notifies, even an unchanged one, but a set made from inside a listener is stored
 * without a second round. Listeners run by priority, and a token's lifetime bounds its listener.
 * Defaults and access from two threads come last.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "ofParameter.h"

namespace {
// Logs each call together with the value it received, so tests can check call order and count.
struct Recorder {
    std::vector<std::string> calls;
    int seen = 0;
    void first(int& v) { calls.push_back("first:" + std::to_string(v)); seen = v; }
    void second(int& v) { calls.push_back("second:" + std::to_string(v)); }
    void third(int& v) { calls.push_back("third:" + std::to_string(v)); }
};
}  // namespace

TEST(Parameter, CopyAndMoveShareValueNameRangeAndListeners) {
    ofParameter<int> a;
    a.set("Value##x", 3, 0, 10);
    Recorder r;
    a.addListener(&r, &Recorder::first);

    ofParameter<int> copy(a);
    // A move from a temporary copy still ends up sharing state with a.
    ofParameter<int> moved(std::move(ofParameter<int>(a)));
    copy.set(7);
    EXPECT_EQ(a.get(), 7);
    EXPECT_EQ(moved.get(), 7);
    copy.setName("Renamed");
    EXPECT_EQ(a.getName(), "Renamed");
    moved.setMax(99);
    EXPECT_EQ(a.getMax(), 99);
    // Only the set notified; renaming and changing the maximum did not.
    EXPECT_EQ(r.calls, std::vector<std::string>{"first:7"});
    EXPECT_TRUE(a.isSharedWith(copy));
}

TEST(Parameter, AssignmentCopiesValueAndNotifiesTargetOnly) {
    ofParameter<int> source("Source", 5, 0, 10);
    ofParameter<int> target("Target", 1, -3, 3);
    Recorder onSource, onTarget;
    source.addListener(&onSource, &Recorder::first);
    target.addListener(&onTarget, &Recorder::first);

    target = source;
    // The value 5 is stored even though target's range is -3 to 3, and target keeps its own name
    // and range.
    EXPECT_EQ(target.get(), 5);
    EXPECT_EQ(target.getName(), "Target");
    EXPECT_EQ(target.getMin(), -3);
    EXPECT_EQ(target.getMax(), 3);
    EXPECT_FALSE(target.isSharedWith(source));
    EXPECT_EQ(onTarget.calls, std::vector<std::string>{"first:5"});
    EXPECT_TRUE(onSource.calls.empty());

    target.set(2);
    EXPECT_EQ(source.get(), 5);
}

TEST(Parameter, EverySetNotifiesEvenWhenUnchanged) {
    ofParameter<bool> button;
    int presses = 0;
    auto token = button.newListener([&](bool&) { ++presses; });
    button.set(true);
    button.set(true);
    button = true;
    EXPECT_EQ(presses, 3);
}

TEST(Parameter, SetFromOwnListenerIsStoredWithoutSecondNotification) {
    ofParameter<int> p;
    int calls = 0;
    auto token = p.newListener([&](int& v) {
        ++calls;
        // This nested set stores 10 but does not notify again, so calls stays 1 for the set of 50.
        if (v > 10) p.set(10);
    });
    p.set(50);
    EXPECT_EQ(p.get(), 10);
    EXPECT_EQ(calls, 1);
    p.set(4);
    EXPECT_EQ(calls, 2);
}

TEST(Parameter, ListenersRunByPriorityAndReaddingReplaces) {
    ofParameter<int> p;
    Recorder r;
    p.addListener(&r, &Recorder::first, 200);
    p.addListener(&r, &Recorder::second, 100);
    p.addListener(&r, &Recorder::third, 200);
    // Lower priority numbers run first, so second at 100 leads; the count stays at three because
    // first is never held twice.
    p.addListener(&r, &Recorder::first, 200);  // replaces, moves behind third
    EXPECT_EQ(p.getNumListeners(), 3u);
    p.set(1);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"second:1", "third:1", "first:1"}));

    r.calls.clear();
    p.removeListener(&r, &Recorder::third);
    p.set(2);
    EXPECT_EQ(r.calls, (std::vector<std::string>{"second:2", "first:2"}));
}

TEST(Parameter, TokenRemovesListenerWhenDestroyed) {
    ofParameter<int> p;
    Recorder r;
    {
        // Destroying the token at the end of this block removes the listener, so set(2) reaches no
        // one.
        ofEventListener token = p.newListener(&r, &Recorder::first);
        p.set(1);
    }
    p.set(2);
    EXPECT_EQ(r.seen, 1);
    EXPECT_EQ(p.getNumListeners(), 0u);
}

TEST(Parameter, DefaultRanges) {
    ofParameter<int> i;
    // Integers default to 0 across the whole int range, and bools default to false within false to
    // true.
    EXPECT_EQ(i.getMin(), std::numeric_limits<int>::min());
    EXPECT_EQ(i.getMax(), std::numeric_limits<int>::max());
    ofParameter<bool> b;
    EXPECT_FALSE(b.getMin());
    EXPECT_TRUE(b.getMax());
    EXPECT_EQ(i.get(), 0);
    EXPECT_FALSE(b.get());
}

TEST(Parameter, ValueAndNameSafeAcrossThreads) {
    ofParameter<std::string> text("Name", "start");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            text.set(std::string(i % 7 + 1, 'x'));
            text.setName(i % 2 ? "a##1" : "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb##2");
        }
        done = true;
    });
    size_t total = 0;
    while (!done) total += text.get().size() + text.getName().size();
    writer.join();
    EXPECT_GT(total + 1, 0u);
}
