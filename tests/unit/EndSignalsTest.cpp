// SIGINT, SIGTERM and SIGHUP as requests to end the main loop.
#include <signal.h>

#include <gtest/gtest.h>

#include "ofEndSignals.h"

namespace {

void (*handlerOf(int signal))(int) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

}  // namespace

TEST(EndSignals, EachSignalIsARequestAndTheOldHandlerComesBack) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        auto before = handlerOf(signal);
        {
            ofEndSignals endSignals;
            EXPECT_FALSE(ofEndSignals::requested());
            raise(signal);  // the test goes on: the signal only asks
            EXPECT_TRUE(ofEndSignals::requested());
            EXPECT_EQ(ofEndSignals::signalNumber(), signal);
        }
        EXPECT_EQ(handlerOf(signal), before);
        // A new loop starts without the old request.
        ofEndSignals again;
        EXPECT_FALSE(ofEndSignals::requested());
    }
}

TEST(EndSignals, ASignalIgnoredAtStartStaysIgnored) {
    auto before = signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    {
        ofEndSignals endSignals;
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        raise(SIGHUP);
        EXPECT_FALSE(ofEndSignals::requested());
        raise(SIGTERM);
        EXPECT_EQ(ofEndSignals::signalNumber(), SIGTERM);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
    signal(SIGHUP, before);
}
