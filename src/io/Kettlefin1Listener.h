#pragma once
// The companion program of the network encoders and its loopback link: the program is started
// at set-up and ended at exit; the hub thread polls the link while it is open.
#include <atomic>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Kettlefin1.h"
#include "ofProcess.h"
#include "ofThread.h"
#include "ofxUDPManager.h"

class Kettlefin1Listener : public ofThread {
public:
    // The program's path below the working directory.
    static const char* const programPath;
    // More records than this are not added: a peer repeating reports must not grow the list
    // without bound.
    static constexpr size_t maxDevices = 1024;

    // Starts the companion program and, when it runs, opens the link. Main thread, once,
    // before the hub thread starts.
    void start();
    // Ends the companion program, when it was started.
    void stop();
    // Receives and handles at most one datagram, then sends the pending commands.
    void update();
    // Handles one received datagram from senderAddress (dotted IPv4 text). Reads at most
    // length bytes, stopping at the first NUL.
    void handleDatagram(const char* bytes, size_t length, const std::string& senderAddress);
    void sendPendingCommands();
    // The records in arrival order, taken under devicesMutex. Records never move or go away,
    // so the GUI's commands run on them after the lock is released and never hold up the
    // hub thread's poll.
    std::vector<Kettlefin1*> records();

    ofxUDPManager socket;  // hub thread only, once it runs
    // Records never move: the hub's copies and their listeners refer to them.
    std::deque<Kettlefin1> devices;  // guarded by devicesMutex
    std::mutex devicesMutex;
    ofProcess processInfo;
    std::atomic<bool> linkOpen{false};
    // Where the program's path starts; empty means the working directory.
    std::string baseDirectory;

private:
    bool limitReported = false;  // hub thread only
};
