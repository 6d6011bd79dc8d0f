#pragma once
// Reads a set of receivers on one thread. For timing it polls them without ever sleeping: on
// loopback a datagram for a sleeping reader makes the sender wake it, which costs the sender
// several microseconds per datagram that no receiver across a network would cost it; a
// reader that never sleeps keeps the sender's cost what it is on the wire, at the price of a
// core. Where that core matters more than the sender's cost (a soak run on a small machine)
// it waits in poll instead.
#include <atomic>
#include <thread>
#include <vector>

#include "Receiver.h"

class ReceiveLoop {
public:
    enum class Mode { Spin, Wait };
    ReceiveLoop(std::vector<Receiver*> receivers, Mode mode);
    ~ReceiveLoop();
    ReceiveLoop(const ReceiveLoop&) = delete;
    ReceiveLoop& operator=(const ReceiveLoop&) = delete;

    void start();
    // Reads what is still queued, then ends the thread and takes each socket's drop count.
    void stop();

private:
    void run();

    std::vector<Receiver*> receivers;
    const Mode mode;
    std::atomic<bool> stopping{false};
    std::thread reader;
};
