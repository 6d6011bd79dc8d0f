#pragma once
// The yardstick for the server's capacity: one thread that sends the datagrams the server
// sends for N cameras (one "encoder_data" to the group and to each unicast destination, the
// two OSC messages to each OSC destination) with nothing but sendto, built beforehand, on the
// server's own sampling rule: an instant once more than the period in whole microseconds has
// passed, polling and yielding in between.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class BareLoop {
public:
    BareLoop(int cameras, int rate, std::vector<unsigned short> mirva2Ports, std::vector<unsigned short> oscPorts);
    ~BareLoop();
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    void start();
    void stop();
    std::atomic<uint64_t> instants{0};
    std::atomic<uint64_t> datagrams{0};

private:
    void run();

    struct Prepared {
        std::string json;
        std::string raw;
        std::string mapped;
    };
    std::vector<Prepared> prepared;
    const uint64_t periodUs;
    std::vector<unsigned short> mirva2Ports;
    std::vector<unsigned short> oscPorts;
    int group = -1, unicast = -1, osc = -1;
    std::atomic<bool> stopping{false};
    std::thread sender;
};
