#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "ofFrameLimiter.h"

namespace {

using Clock = ofFrameLimiter::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

const Clock::time_point kStart = Clock::time_point(std::chrono::hours(1));

// Runs the loop as the window does: work, then sleep until the deadline.
// Returns when the last frame ended.
Clock::time_point simulate(ofFrameLimiter& limiter, Clock::time_point now, int frames,
                           Clock::duration (*work)(int frame)) {
    for (int i = 0; i < frames; ++i) {
        now += work(i);
        const Clock::time_point deadline = limiter.nextDeadline(now);
        EXPECT_GE(deadline, now) << "frame " << i;
        now = deadline;
    }
    return now;
}

}  // namespace

TEST(ofFrameLimiterTest, HoldsTheRateWhateverTheWorkBelowOnePeriod) {
    ofFrameLimiter limiter;
    limiter.setTargetFrameRate(60);
    const Clock::duration period = limiter.getPeriod();
    EXPECT_NEAR(std::chrono::duration<double>(period).count(), 1.0 / 60.0, 1e-9);

    // Work that varies from frame to frame but always fits in a frame.
    const Clock::time_point end = simulate(limiter, kStart, 600, [](int frame) -> Clock::duration {
        return microseconds(500 + (frame * 7919) % 15000);
    });
    // 600 frames at 60 per second take 10 s: no drift from re-anchoring each
    // frame at its end (which would add the work to every period).
    const double seconds = std::chrono::duration<double>(end - kStart).count();
    EXPECT_NEAR(seconds, 10.0, 1.0 / 60.0);
}

TEST(ofFrameLimiterTest, DeadlinesFollowAtThePeriod) {
    ofFrameLimiter limiter;
    limiter.setTargetFrameRate(50);
    const Clock::time_point first = limiter.nextDeadline(kStart);
    EXPECT_EQ(first, kStart + milliseconds(20));
    // A frame that ends early keeps the schedule.
    EXPECT_EQ(limiter.nextDeadline(first + milliseconds(3)), kStart + milliseconds(40));
    EXPECT_EQ(limiter.nextDeadline(kStart + milliseconds(59)), kStart + milliseconds(60));
}

TEST(ofFrameLimiterTest, AnOverrunReanchorsWithoutABurst) {
    ofFrameLimiter limiter;
    limiter.setTargetFrameRate(50);
    limiter.nextDeadline(kStart);  // due at 20 ms
    // The next frame's work took 200 ms: no sleep now...
    const Clock::time_point late = kStart + milliseconds(220);
    EXPECT_EQ(limiter.nextDeadline(late), late);
    // ...and the frames after it are paced from there, not run back to back
    // to make up the missed ones.
    EXPECT_EQ(limiter.nextDeadline(late + milliseconds(1)), late + milliseconds(20));
    EXPECT_EQ(limiter.nextDeadline(late + milliseconds(21)), late + milliseconds(40));
}

TEST(ofFrameLimiterTest, NoTargetMeansNoWait) {
    const double rates[] = {0.0, -5.0, std::numeric_limits<double>::quiet_NaN()};
    for (double rate : rates) {
        ofFrameLimiter limiter;
        limiter.setTargetFrameRate(60);
        limiter.nextDeadline(kStart);
        limiter.setTargetFrameRate(rate);
        EXPECT_EQ(limiter.getTargetFrameRate(), 0.0) << rate;
        EXPECT_EQ(limiter.nextDeadline(kStart + milliseconds(1)), kStart + milliseconds(1)) << rate;
        EXPECT_EQ(limiter.nextDeadline(kStart + milliseconds(2)), kStart + milliseconds(2)) << rate;
    }
}

TEST(ofFrameLimiterTest, RateChangesAndResetTakeEffectAtTheNextFrame) {
    ofFrameLimiter limiter;
    limiter.setTargetFrameRate(100);
    EXPECT_EQ(limiter.nextDeadline(kStart), kStart + milliseconds(10));
    limiter.setTargetFrameRate(25);
    EXPECT_EQ(limiter.nextDeadline(kStart + milliseconds(10)), kStart + milliseconds(50));

    // After a long pause (the application's set-up) a reset starts afresh
    // instead of treating the pause as one overrun frame.
    limiter.reset();
    const Clock::time_point resumed = kStart + std::chrono::seconds(3);
    EXPECT_EQ(limiter.nextDeadline(resumed), resumed + milliseconds(40));

    // Back to no limit and on again: a new schedule from that frame on.
    limiter.setTargetFrameRate(0);
    limiter.nextDeadline(resumed + std::chrono::seconds(1));
    limiter.setTargetFrameRate(50);
    const Clock::time_point again = resumed + std::chrono::seconds(2);
    EXPECT_EQ(limiter.nextDeadline(again), again + milliseconds(20));
}
