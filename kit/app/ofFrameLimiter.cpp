/*
 * Turns a target frame rate into a period and hands out per-frame deadlines spaced by it. A zero
 * period means no limit, and every deadline is the moment asked about.
 */
#include "ofFrameLimiter.h"

void ofFrameLimiter::setTargetFrameRate(double framesPerSecond) {
    // NaN fails this test too and means no limit.
    if (!(framesPerSecond > 0.0)) {
        targetFrameRate_ = 0.0;
        period_ = Clock::duration::zero();
        return;
    }
    targetFrameRate_ = framesPerSecond;
    // For example, 60 fps gives 1/60 s, about 16.67 ms, in steady_clock ticks.
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(1.0 / framesPerSecond));
    // An absurd rate still gets a period the clock can count.
    period_ = period > Clock::duration::zero() ? period : Clock::duration(1);
}

double ofFrameLimiter::getTargetFrameRate() const {
    return targetFrameRate_;
}

ofFrameLimiter::Clock::duration ofFrameLimiter::getPeriod() const {
    return period_;
}

ofFrameLimiter::Clock::time_point ofFrameLimiter::nextDeadline(Clock::time_point now) {
    // Clearing started_ here means that turning a limit back on starts a new schedule from that
    // frame.
    if (period_ == Clock::duration::zero()) {
        started_ = false;
        return now;
    }
    if (!started_) {
        started_ = true;
        // The first deadline after a reset lies one period after the work of that frame was done.
        deadline_ = now + period_;
        return deadline_;
    }
    // With a 10 ms period, a previous deadline of 100 and now at 115, the next deadline would be
    // 110; that is past, so it becomes 115 and the frame starts at once.
    deadline_ += period_;
    if (deadline_ < now) {
        deadline_ = now;
    }
    return deadline_;
}

void ofFrameLimiter::reset() {
    started_ = false;
}
