/*
 * Per-thread list of values whose listeners are running now.
 */
#include "ofParameter.h"

std::vector<const void*>& of::priv::notifyingOnThisThread() {
    thread_local std::vector<const void*> busy;
    return busy;
}
