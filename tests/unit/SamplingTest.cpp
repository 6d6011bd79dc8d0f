#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "ofLog.h"

namespace {
// A hub stepped pass by pass on its settable clock, with the placeholder and four sources
// whose raw values are 10, 20, 30 and 40.
class HubSampling : public testing::Test {
protected:
    void SetUp() override {
        testing::internal::CaptureStdout();  // records print their labels when built
        t.addPlaceholder();
        for (int i = 1; i <= 4; ++i) {
            auto source = std::make_unique<EncoderObject>();
            source->name = "S" + std::to_string(i);
            source->value.set(10 * i);
            t.hub.encoders.push_back(std::move(source));
        }
        testing::internal::GetCapturedStdout();
        // Without set-up the Mirva 2 receiver is closed and says so on every pass.
        previousLevel = ofGetLogLevel();
        ofSetLogLevel(OF_LOG_SILENT);
    }
    void TearDown() override { ofSetLogLevel(previousLevel); }

    TestHub t;
    ofLogLevel previousLevel = OF_LOG_NOTICE;
};
}  // namespace

TEST_F(HubSampling, FreeRunSamplesWhenStrictlyMoreThanThePeriodHasPassed) {
    t.addCamera("cam", 1);
    const uint64_t start = t.now;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, start);  // the first pass samples
    EXPECT_EQ(t.hub.dueTimes.size(), 1u);
    EXPECT_EQ(t.mirva2.count(), 0u);  // due time equal to the fresh clock: not yet

    t.now = start + 2000;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, start);  // 2000 us is not more than the period
    EXPECT_EQ(t.mirva2.count(), 1u);         // but the pending due time has passed

    t.now = start + 2001;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, start + 2001);
}

TEST_F(HubSampling, ThresholdIsThePeriodInWholeMicroseconds) {
    for (int rate : {1, 3, 7, 500, 1000}) {
        SCOPED_TRACE(rate);
        t.hub.outputer.outputRate.set(rate);
        const uint64_t periodUs = (1000000000u / rate) / 1000u;
        t.now += 2 * periodUs + 1;
        t.hub.pass();
        const uint64_t last = t.hub.lastSampleTime;
        ASSERT_EQ(last, t.now);
        t.now = last + periodUs;
        t.hub.pass();
        EXPECT_EQ(t.hub.lastSampleTime, last);
        t.now = last + periodUs + 1;
        t.hub.pass();
        EXPECT_EQ(t.hub.lastSampleTime, last + periodUs + 1);
    }
}

TEST_F(HubSampling, TimecodeModeSamplesOnlyOnAChangedText) {
    t.addCamera("cam", 1);
    t.hub.outputDelay.set(0.25f);
    t.hub.mirva2Listener.timecodeMode = true;
    t.hub.mirva2Listener.timecode = "01:00:00:00";
    const uint64_t start = t.now;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, start);
    EXPECT_EQ(t.hub.getLastTimecode(), "01:00:00:00");

    // Ten seconds of the same text: no instant, but the pending due time still drains.
    for (int i = 1; i <= 5000; ++i) {
        t.now = start + i * 2001;
        t.hub.pass();
    }
    EXPECT_EQ(t.hub.lastSampleTime, start);
    EXPECT_TRUE(t.hub.dueTimes.empty());
    EXPECT_EQ(t.mirva2.count(), 1u);

    // Any change is an instant at once, whatever the period.
    t.hub.mirva2Listener.timecode = "01:00:00:01";
    t.now += 1;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, t.now);
    t.hub.mirva2Listener.timecode = "01:00:00:00";
    t.now += 1;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, t.now);
    EXPECT_EQ(t.hub.dueTimes.size(), 2u);

    // Back in free run the interval counts from the latest timecode instant.
    const uint64_t last = t.now;
    t.hub.mirva2Listener.timecodeMode = false;
    t.now = last + 2000;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, last);
    EXPECT_EQ(t.hub.getLastTimecode(), "01:00:00:00");
    t.now = last + 2001;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, last + 2001);

    // Entering timecode mode again with the text kept from before: no instant.
    t.hub.mirva2Listener.timecodeMode = true;
    t.now += 5000;
    t.hub.pass();
    EXPECT_EQ(t.hub.lastSampleTime, last + 2001);
}

TEST_F(HubSampling, DelayedSampleLeavesAtTheFirstPassLaterThanItsDueTime) {
    t.addCamera("cam", 1);
    t.hub.outputDelay.set(0.25f);
    const uint64_t start = t.now;
    t.hub.pass();  // instant with source 1 at 10
    t.hub.encoders[1]->value.set(99);
    t.now = start + 250000;
    t.hub.pass();  // another instant; the first is due but not yet past due
    EXPECT_EQ(t.mirva2.count(), 0u);
    t.now = start + 250001;
    t.hub.pass();
    ASSERT_EQ(t.mirva2.count(), 1u);
    EXPECT_EQ(t.mirva2.samples[0].focusRaw, 10);
    EXPECT_EQ(t.osc.samples.at(0).focusRaw, 10);
    EXPECT_EQ(t.hub.dueTimes.size(), 1u);
    EXPECT_EQ(t.hub.dueTimes.front(), start + 250000 + 250000);
}

TEST_F(HubSampling, DelayBecomesWholeMicrosecondsWithinZeroToOneSecond) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<std::pair<float, uint64_t>> cases = {
        {0.0f, 0},   {0.25f, 250000}, {0.0000004f, 0},  {1.0f, 1000000}, {0.5f, 500000},
        {-1.0f, 0},  {nan, 0},        {5.0f, 1000000}, {inf, 1000000},  {-inf, 0},
    };
    for (const auto& c : cases) {
        t.hub.outputDelay.set(c.first);
        t.now += 10000000;
        t.hub.sample(t.now);
        EXPECT_EQ(t.hub.dueTimes.back() - t.now, c.second) << c.first;
    }
}

TEST_F(HubSampling, ReleaseGoesInByteOrderOfNamesEachToMirva2ThenOsc) {
    for (const char* name : {"b", "a", "B", "ab", "\xC3\xA9", "z"}) t.addCamera(name, 1);
    t.hub.pass();
    t.now += 1;
    t.hub.pass();
    EXPECT_EQ(t.log, (std::vector<std::string>{"mirva2:B", "osc:B", "mirva2:a", "osc:a", "mirva2:ab", "osc:ab",
                                               "mirva2:b", "osc:b", "mirva2:z", "osc:z", "mirva2:\xC3\xA9",
                                               "osc:\xC3\xA9"}));
}

TEST_F(HubSampling, UnnamedCameraIsNeverQueuedAndKeepsItsSample) {
    t.addCamera("left", 1);
    Camera& unnamed = t.addCamera("", 2, 3, 4);
    unnamed.sample.focusRaw = 42;
    t.addCamera("right", 2);
    for (int i = 0; i < 3; ++i) {
        t.hub.pass();
        t.now += 2001;
    }
    EXPECT_EQ(t.hub.cameras[1].sample.focusRaw, 42);
    EXPECT_EQ(t.hub.cameras[1].sample.cameraName, "");
    EXPECT_EQ(t.hub.delayQueues.count(""), 0u);
    EXPECT_EQ(t.hub.delayQueues.size(), 2u);
    for (const Sample& s : t.mirva2.samples) EXPECT_FALSE(s.cameraName.empty());
    EXPECT_EQ(t.mirva2.count(), 4u);  // two instants released, two cameras each
}

TEST_F(HubSampling, SampleReadsEachRingAndResetsIndicesOutsideTheList) {
    Camera& cam = t.addCamera("cam", 7, -1, 2);  // five sources: 0 to 4
    t.hub.encoders[2]->value.set(16777217);      // nearest float is 2^24
    t.hub.sample(t.now);
    EXPECT_EQ(cam.focusSource.get(), 0);
    EXPECT_EQ(cam.irisSource.get(), 0);
    EXPECT_EQ(cam.zoomSource.get(), 2);
    const Sample& s = cam.sample;
    EXPECT_EQ(s.cameraName, "cam");
    EXPECT_EQ(s.focusRaw, 0);
    EXPECT_EQ(s.focusMapped, 0.0f);
    EXPECT_EQ(s.irisRaw, 0);
    EXPECT_EQ(s.zoomRaw, 16777217);
    EXPECT_EQ(s.zoomMapped, 16777216.0f);
    // Index 5 is one past the last source.
    cam.focusSource.set(5);
    cam.irisSource.set(4);
    t.hub.sample(t.now + 1);
    EXPECT_EQ(cam.focusSource.get(), 0);
    EXPECT_EQ(cam.sample.irisRaw, 40);
}

TEST_F(HubSampling, InstantsWithoutCamerasStillQueueAndReleaseDueTimes) {
    for (int i = 0; i < 10; ++i) {
        t.hub.pass();
        EXPECT_EQ(t.hub.dueTimes.size(), 1u);
        t.now += 2001;
    }
    EXPECT_TRUE(t.hub.delayQueues.empty());
    EXPECT_EQ(t.mirva2.count(), 0u);
}

TEST_F(HubSampling, CamerasSharingANameStayBoundedAndAllAreSent) {
    t.addCamera("same", 1);
    t.addCamera("other", 3);
    t.addCamera("same", 2);
    t.hub.outputDelay.set(0.01f);  // five instants in flight at 2001 us apart
    const int steps = 100000;
    size_t longest = 0;
    size_t fromOne = 0, fromTwo = 0, other = 0;
    for (int i = 0; i < steps; ++i) {
        t.hub.pass();
        t.now += 2001;
        longest = std::max(longest, t.hub.delayQueues["same"].batches.size());
        ASSERT_LE(t.hub.dueTimes.size(), 6u);
        if (t.mirva2.samples.size() > 1000) {
            for (const Sample& s : t.mirva2.samples) {
                if (s.cameraName == "other") ++other;
                else if (s.focusRaw == 10) ++fromOne;
                else if (s.focusRaw == 20) ++fromTwo;
            }
            t.mirva2.samples.clear();
            t.osc.samples.clear();
            t.log.clear();
        }
    }
    for (const Sample& s : t.mirva2.samples) {
        if (s.cameraName == "other") ++other;
        else if (s.focusRaw == 10) ++fromOne;
        else if (s.focusRaw == 20) ++fromTwo;
    }
    EXPECT_LE(longest, 6u);
    const size_t released = steps - t.hub.dueTimes.size();
    EXPECT_EQ(other, released);
    EXPECT_EQ(fromOne, released);
    EXPECT_EQ(fromTwo, released);
}

TEST_F(HubSampling, RemovedOrRenamedCameraQueueDrainsOnePerDueTime) {
    t.addCamera("gone", 1);
    t.hub.outputDelay.set(0.01f);
    for (int i = 0; i < 3; ++i) {
        t.hub.pass();
        t.now += 2001;
    }
    {
        std::lock_guard<std::mutex> lock(t.hub.camerasMutex);
        t.hub.cameras.clear();
    }
    EXPECT_EQ(t.hub.delayQueues["gone"].batches.size(), 3u);
    for (int i = 0; i < 20; ++i) {
        t.hub.pass();
        t.now += 2001;
    }
    EXPECT_EQ(t.mirva2.count(), 3u);
    EXPECT_TRUE(t.hub.delayQueues["gone"].batches.empty());
}

namespace {
// What a sink received, as name:focus raw, in order.
std::vector<std::string> sent(const RecordingSink& sink) {
    std::vector<std::string> out;
    for (const Sample& s : sink.samples) out.push_back(s.cameraName + ":" + std::to_string(s.focusRaw));
    return out;
}
std::vector<std::string> queueNames(const EncoderManager& hub) {
    std::vector<std::string> out;
    for (const auto& entry : hub.delayQueues) out.push_back(entry.first);
    return out;
}
}  // namespace

TEST_F(HubSampling, NameTypedKeystrokeByKeystrokeLeavesOnlyTheLiveQueue) {
    Camera& cam = t.addCamera("", 1);
    // Source 1 reads 100 + the instant's number, so each sample shows where it came from.
    const std::vector<std::string> names = {"a", "ab", "abc", "abc", "abc"};
    for (size_t k = 0; k < names.size(); ++k) {
        cam.name.set(names[k]);
        t.hub.encoders[1]->value.set(101 + static_cast<int>(k));
        t.hub.pass();
        t.now += 2001;
    }
    // With no delay, each pass releases the previous instant's due time, and with it that
    // instant's sample under the name it had then; the latest instant is not yet past due.
    EXPECT_EQ(sent(t.mirva2), (std::vector<std::string>{"a:101", "ab:102", "abc:103", "abc:104"}));
    EXPECT_EQ(sent(t.osc), sent(t.mirva2));
    EXPECT_EQ(queueNames(t.hub), std::vector<std::string>{"abc"});

    // A thousand keystrokes with samples in flight: the trail drains and goes.
    t.hub.outputDelay.set(0.01f);
    for (int k = 0; k < 1000; ++k) {
        cam.name.set("n" + std::to_string(k));
        t.hub.pass();
        t.now += 2001;
        ASSERT_LE(t.hub.delayQueues.size(), 7u);
    }
    for (int k = 0; k < 10; ++k) {
        t.hub.pass();
        t.now += 2001;
    }
    EXPECT_EQ(queueNames(t.hub), std::vector<std::string>{"n999"});
    EXPECT_EQ(t.mirva2.count(), t.osc.count());

    // Without any camera every queue goes once drained.
    {
        std::lock_guard<std::mutex> lock(t.hub.camerasMutex);
        t.hub.cameras.clear();
    }
    for (int k = 0; k < 10; ++k) {
        t.hub.pass();
        t.now += 2001;
    }
    EXPECT_TRUE(t.hub.delayQueues.empty());
}

TEST_F(HubSampling, DroppingDrainedQueuesSendsExactlyWhatKeepingThemWould) {
    // Two cameras share "x"; a third is named while samples are in flight. A 4000 us delay
    // at 2001 us per instant holds each due time back two passes.
    t.addCamera("x", 1);
    t.addCamera("x", 2);
    t.addCamera("", 3);
    Camera& first = t.hub.cameras[0];
    Camera& typed = t.hub.cameras[2];
    t.hub.outputDelay.set(0.004f);
    const std::vector<std::string> typedNames = {"a", "ab", "abc", "abc", "abc", "abc", "abc"};
    for (int k = 1; k <= 9; ++k) {
        for (int s = 1; s <= 3; ++s) t.hub.encoders[s]->value.set(100 * s + k);
        if (k <= 7) typed.name.set(typedNames[k - 1]);
        if (k == 6) first.name.set("y");
        if (k == 8) {
            std::lock_guard<std::mutex> lock(t.hub.camerasMutex);
            t.hub.cameras.clear();
        }
        t.hub.pass();
        t.now += 2001;
    }
    // Each due time takes its own instant's samples, under the names they had then, and
    // nothing of a later instant.
    EXPECT_EQ(sent(t.mirva2), (std::vector<std::string>{// due 1 to 3, the name typed one key a time
                                                        "a:301", "x:101", "x:201", "ab:302", "x:102", "x:202",
                                                        "abc:303", "x:103", "x:203",
                                                        // due 4 and 5
                                                        "abc:304", "x:104", "x:204", "abc:305", "x:105", "x:205",
                                                        // due 6 and 7, one "x" camera now "y"
                                                        "abc:306", "x:206", "y:106", "abc:307", "x:207", "y:107"}));
    EXPECT_EQ(sent(t.osc), sent(t.mirva2));
    EXPECT_TRUE(t.hub.delayQueues.empty());
}

namespace {
// The delay line against its rule, with the camera list changed while samples are in flight.
// A pass every 1001 us at "Output Rate" 500 makes every second pass an instant, so a backlog
// of due times can drain between instants. Before pass p every source s reads 1000 * p + s:
// a released sample tells its instant and its camera's source.
struct DelayCase {
    const char* what;
    std::vector<std::string> names;  // the cameras at the start; camera i reads source i + 1
    // Run before the pass of that number, with the camera list locked as the GUI does.
    std::vector<std::pair<int, std::function<void(EncoderManager&)>>> events;
    std::vector<std::string> liveAtEnd;  // the queues left after the last pass
};

void addNamed(EncoderManager& hub, const std::string& name, int source) {
    Camera c;
    c.name.set(name);
    c.focusSource.set(source);
    hub.cameras.push_back(c);
}
}  // namespace

TEST_F(HubSampling, EverySampleLeavesWithTheFirstReleaseLaterThanItsOwnDueTime) {
    const auto rename = [](size_t c, const char* name) {
        return [c, name](EncoderManager& hub) { hub.cameras[c].name.set(name); };
    };
    const auto delay = [](float seconds) { return [seconds](EncoderManager& hub) { hub.outputDelay.set(seconds); }; };
    // An instant every second pass, each due 0.1 s on: from pass 100 on some 50 due times are
    // pending at every change.
    const std::vector<DelayCase> cases = {
        {"a camera added", {"a"}, {{150, [](EncoderManager& hub) { addNamed(hub, "b", 2); }}}, {"a", "b"}},
        {"a camera named from empty", {"a", ""}, {{150, rename(1, "b")}}, {"a", "b"}},
        {"a camera renamed", {"a", "b"}, {{150, rename(1, "c")}}, {"a", "c"}},
        {"a camera renamed and back while its old samples wait",
         {"a", "b"},
         {{150, rename(1, "c")}, {170, rename(1, "b")}},
         {"a", "b"}},
        {"a camera renamed back once its old queue went", {"a", "b"}, {{150, rename(1, "c")}, {400, rename(1, "b")}},
         {"a", "b"}},
        {"a camera removed",
         {"a", "b", "c"},
         {{150, [](EncoderManager& hub) { hub.cameras.erase(hub.cameras.begin() + 1); }}},
         {"a", "c"}},
        {"two cameras of one name, the second named from empty", {"b", "", "a"}, {{150, rename(1, "b")}}, {"a", "b"}},
        {"two cameras of one name, both named from empty",
         {"a", "", ""},
         {{150, rename(1, "b")}, {150, rename(2, "b")}},
         {"a", "b"}},
        {"the delay changed 0.1 -> 0 -> 0.1", {"a", "b"}, {{100, delay(0.0f)}, {300, delay(0.1f)}}, {"a", "b"}},
    };
    const int passes = 700;
    const uint64_t step = 1001;
    for (const DelayCase& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();  // the hub and the records print as they are built
        auto hub = std::make_unique<TestHub>();
        TestHub& t = *hub;
        t.addPlaceholder();
        for (int s = 1; s <= 4; ++s) t.hub.encoders.push_back(std::make_unique<EncoderObject>());
        testing::internal::GetCapturedStdout();
        for (size_t i = 0; i < c.names.size(); ++i) addNamed(t.hub, c.names[i], static_cast<int>(i) + 1);
        t.hub.outputDelay.set(0.1f);

        struct Instant {
            int pass;
            uint64_t due;
            std::vector<std::string> sampled;  // name:source of every named camera, in list order
        };
        std::vector<Instant> instants;
        std::vector<uint64_t> passTime(passes);
        std::vector<std::vector<std::string>> releasedAt(passes);  // name:instant pass:source
        size_t seen = 0;
        for (int p = 0; p < passes; ++p) {
            for (const auto& event : c.events) {
                if (event.first != p) continue;
                std::lock_guard<std::mutex> lock(t.hub.camerasMutex);
                event.second(t.hub);
            }
            for (int s = 1; s <= 4; ++s) t.hub.encoders[s]->value.set(1000 * p + s);
            t.now = 1000000 + p * step;
            passTime[p] = t.now;
            const size_t logBefore = t.log.size();
            t.hub.pass();
            if (t.hub.lastSampleTime == t.now) {
                Instant instant{p, t.now + static_cast<uint64_t>(std::lround(t.hub.outputDelay.get() * 1e6)), {}};
                for (const Camera& cam : t.hub.cameras)
                    if (!cam.name.get().empty())
                        instant.sampled.push_back(cam.name.get() + ":" + std::to_string(cam.focusSource.get()));
                instants.push_back(instant);
            }
            ASSERT_EQ(t.mirva2.samples.size(), t.osc.samples.size());
            std::vector<std::string> pairs;
            for (; seen < t.mirva2.samples.size(); ++seen) {
                const Sample& s = t.mirva2.samples[seen];
                const Sample& o = t.osc.samples[seen];
                ASSERT_EQ(s.cameraName, o.cameraName);
                ASSERT_EQ(s.focusRaw, o.focusRaw);
                releasedAt[p].push_back(s.cameraName + ":" + std::to_string(s.focusRaw / 1000) + ":" +
                                        std::to_string(s.focusRaw % 1000));
                pairs.push_back("mirva2:" + s.cameraName);
                pairs.push_back("osc:" + s.cameraName);
            }
            // On the wire: each sample to Mirva 2, then OSC, before the next one.
            ASSERT_EQ(std::vector<std::string>(t.log.begin() + static_cast<long>(logBefore), t.log.end()), pairs);
        }

        // The rule: instant k leaves at the first pass later than its due time, and after the
        // pass that released instant k - 1 (one due time per pass, oldest first).
        int previousRelease = -1;
        size_t checked = 0, inFlight = 0;
        for (const Instant& instant : instants) {
            int release = std::max(instant.pass, previousRelease + 1);
            while (release < passes && !(passTime[release] > instant.due)) ++release;
            if (release >= passes) {  // still in flight at the end
                previousRelease = passes;
                inFlight += instant.sampled.size();
                continue;
            }
            previousRelease = release;
            // Everything sampled then, in byte order of the names; same-name cameras together,
            // in list order.
            std::vector<std::string> expected;
            for (const std::string& entry : instant.sampled) {
                const size_t colon = entry.find(':');
                expected.push_back(entry.substr(0, colon) + ":" + std::to_string(instant.pass) + entry.substr(colon));
            }
            std::stable_sort(expected.begin(), expected.end(), [](const std::string& a, const std::string& b) {
                return a.substr(0, a.find(':')) < b.substr(0, b.find(':'));
            });
            ASSERT_EQ(releasedAt[release], expected) << "instant of pass " << instant.pass;
            ASSERT_GT(passTime[release] - passTime[instant.pass], instant.due - passTime[instant.pass]);
            releasedAt[release].clear();
            ++checked;
        }
        EXPECT_GT(checked, instants.size() - 60);
        const auto extra = std::find_if(releasedAt.begin(), releasedAt.end(), [](const auto& r) { return !r.empty(); });
        EXPECT_TRUE(extra == releasedAt.end()) << "sent at pass " << (extra - releasedAt.begin()) << " too";
        // Nothing is left behind: the queues hold just the samples still in flight.
        size_t queued = 0;
        for (const auto& entry : t.hub.delayQueues)
            for (const auto& batch : entry.second.batches) queued += batch.samples.size();
        EXPECT_EQ(queued, inFlight);
        EXPECT_EQ(queueNames(t.hub), c.liveAtEnd);
    }
}
