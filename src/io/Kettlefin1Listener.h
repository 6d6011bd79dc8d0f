#pragma once
// The companion program of the network encoders and its loopback link.
#include <atomic>
#include <deque>
#include <mutex>

#include "Kettlefin1.h"
#include "ofThread.h"

class Kettlefin1Listener : public ofThread {
public:
    // Starts the companion program and, when it runs, opens the link.
    void start();
    // Ends the companion program.
    void stop();
    // Receives and handles at most one datagram, then sends the pending commands.
    void update();

    // Records never move: the hub's copies and their listeners refer to them.
    std::deque<Kettlefin1> devices;  // guarded by devicesMutex
    std::mutex devicesMutex;
    std::atomic<bool> linkOpen{false};
};
