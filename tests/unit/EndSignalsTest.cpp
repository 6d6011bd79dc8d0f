// SIGINT, SIGTERM and SIGHUP as requests to end the main loop.
#include <signal.h>

#include <gtest/gtest.h>

#include "ofEndSignals.h"

namespace {

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void (*handlerOf(int signal))(int) {
    struct sigaction current = {};
    sigaction(signal, nullptr, &current);
    return current.sa_handler;
}

// The tests start from the default action of each signal, whatever the test program was
// started with (a script's background job starts with SIGINT ignored, which the kit rightly
// leaves ignored), and put back what they found.
class EndSignals : public testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            sigaction(kEndSignals[i], nullptr, &found[i]);
            signal(kEndSignals[i], SIG_DFL);
        }
    }
    void TearDown() override {
        for (int i = 0; i < 3; ++i) sigaction(kEndSignals[i], &found[i], nullptr);
    }

    struct sigaction found[3] = {};
};

}  // namespace

TEST_F(EndSignals, EachSignalIsARequestAndTheOldHandlerComesBack) {
    for (int signal : kEndSignals) {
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

TEST_F(EndSignals, ASignalIgnoredAtStartStaysIgnored) {
    signal(SIGHUP, SIG_IGN);  // as nohup starts a program
    {
        ofEndSignals endSignals;
        EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
        raise(SIGHUP);
        EXPECT_FALSE(ofEndSignals::requested());
        raise(SIGTERM);
        EXPECT_EQ(ofEndSignals::signalNumber(), SIGTERM);
    }
    EXPECT_EQ(handlerOf(SIGHUP), SIG_IGN);
}
