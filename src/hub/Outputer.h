#pragma once
// "Output Rate" and the sampling period it gives.
#include <atomic>
#include <cstdint>

#include "ofParameter.h"
#include "ofThread.h"

class Outputer : public ofThread {
public:
    Outputer();

    void onRateChanged(int& rate);
    uint64_t getPeriodNs() const { return periodNs.load(); }

    static constexpr int minRate = 1;
    static constexpr int maxRate = 1000;

    ofParameter<int> outputRate;
    // Written by the rate's listener, read by the hub thread on every free-running pass.
    std::atomic<uint64_t> periodNs{2000000};
};
