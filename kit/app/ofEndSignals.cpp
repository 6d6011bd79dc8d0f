#include "ofEndSignals.h"

#include <csignal>

namespace {

const int endSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int signalCount = sizeof endSignals / sizeof endSignals[0];

// Written by the handler on whichever thread the signal lands; a lock-free sig_atomic_t is
// all a handler may touch.
volatile std::sig_atomic_t requestedSignal = 0;

struct sigaction previous[signalCount];
bool installed[signalCount] = {};

extern "C" void onEndSignal(int signal) { requestedSignal = signal; }

}  // namespace

ofEndSignals::ofEndSignals() {
    requestedSignal = 0;
    for (int i = 0; i < signalCount; ++i) {
        installed[i] = false;
        if (sigaction(endSignals[i], nullptr, &previous[i]) != 0) continue;
        if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = onEndSignal;
        sigemptyset(&action.sa_mask);
        // Interrupted system calls of the other threads go on as if nothing happened.
        action.sa_flags = SA_RESTART;
        installed[i] = sigaction(endSignals[i], &action, nullptr) == 0;
    }
}

ofEndSignals::~ofEndSignals() {
    for (int i = 0; i < signalCount; ++i)
        if (installed[i]) sigaction(endSignals[i], &previous[i], nullptr);
}

bool ofEndSignals::requested() { return requestedSignal != 0; }

int ofEndSignals::signalNumber() { return requestedSignal; }
