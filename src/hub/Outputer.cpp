#include "Outputer.h"

#include <algorithm>

Outputer::Outputer() {
    outputRate.addListener(this, &Outputer::onRateChanged, OF_EVENT_ORDER_AFTER_APP);
    outputRate.setName("Output Rate");
    outputRate.set(500);
    outputRate.setMin(minRate);
    outputRate.setMax(maxRate);
}

void Outputer::onRateChanged(int& rate) {
    // A typed slider value or a stored rate may lie outside the range; 0 would divide by zero.
    int clamped = std::clamp(rate, minRate, maxRate);
    if (clamped != rate) {
        rate = clamped;
        outputRate.set(clamped);  // from inside its own listener: stored without a second notification
    }
    lock();
    periodNs = static_cast<uint64_t>((1.0 / clamped) * 1000000000.0);
    unlock();
}
