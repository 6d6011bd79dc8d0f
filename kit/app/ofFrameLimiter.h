#pragma once
// Deadline arithmetic of the main loop's frame limiter, kept apart from the
// loop so it can be checked without a window. Xvfb and many drivers have no
// vsync, so the loop sleeps until the deadline this class hands out.
#include <chrono>

class ofFrameLimiter {
public:
    using Clock = std::chrono::steady_clock;

    // 0 or less: no limit (every deadline is "now").
    void setTargetFrameRate(double framesPerSecond);
    double getTargetFrameRate() const;
    Clock::duration getPeriod() const;

    // Called once per frame when its work is done; returns when the next
    // frame may start. Deadlines follow each other at the period, so the
    // rate holds whatever each frame's work takes below one period. A frame
    // that overran re-anchors the schedule at `now` instead of running a
    // burst of unlimited frames to catch up.
    Clock::time_point nextDeadline(Clock::time_point now);

    // Forget the schedule: the next call starts a new one from its `now`.
    void reset();

private:
    double targetFrameRate_ = 0.0;
    Clock::duration period_ = Clock::duration::zero();
    Clock::time_point deadline_{};
    bool started_ = false;
};
