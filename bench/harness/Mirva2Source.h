#pragma once
// A stand-in Mirva 2 encoder: a "zarn_encoder" reading with a new raw value (1, 2, 3, ...)
// and the timecode "Free Run" to the group 236.12.12.12 port 60607 once per period, paced
// on absolute times so that it keeps its rate. Each value's send time is kept (CLOCK_REALTIME
// nanoseconds, read right before the send) for the latency figure.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

class Mirva2Source {
public:
    Mirva2Source(std::string deviceName, int64_t periodNs);
    ~Mirva2Source();
    Mirva2Source(const Mirva2Source&) = delete;
    Mirva2Source& operator=(const Mirva2Source&) = delete;

    void start();
    void stop();
    // Read once stopped: sendTimes[v - 1] is when value v was sent.
    std::vector<int64_t> sendTimes;
    std::atomic<uint64_t> sent{0};

private:
    void run();

    const std::string deviceName;
    const int64_t periodNs;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::thread sender;
};
