#pragma once
// Hostile datagrams at a fixed rate, in turn to the Mirva 2 input (the group, port 60607)
// and to the companion link (127.0.0.1:3002): random bytes, damaged and mistyped versions of
// every message the server reads, extreme numbers, deep nesting, invalid UTF-8, NUL bytes,
// datagrams just under, at and over the 1000-byte limit.
//
// What would grow the server's state by its own rules is left out, so that a memory check
// can tell a leak from the design: a "connectReport" (every one adds a record, by design)
// and a well-formed reading that names a device outside a small pool (every new name is a
// new source). So is a well-formed timecode other than "Free Run", which by design hands
// the sampling to that timecode; and "device_announcement" is sent once a second at most,
// since each one is printed and answered.
#include <atomic>
#include <cstdint>
#include <random>
#include <string>
#include <thread>

class HostileSender {
public:
    HostileSender(int perSecond, uint32_t seed);
    ~HostileSender();
    HostileSender(const HostileSender&) = delete;
    HostileSender& operator=(const HostileSender&) = delete;

    void start();
    void stop();
    std::atomic<uint64_t> toMirva2{0};
    std::atomic<uint64_t> toCompanion{0};

    // One datagram for the given port (60607 or 3002); public for a look at what it makes.
    std::string make(bool forMirva2);

private:
    void run();
    std::string randomBytes(size_t maxLength);
    std::string randomJsonValue(int depth);
    std::string templateMessage(bool forMirva2);
    std::string mutate(std::string text);
    bool allowed(const std::string& datagram);

    const int perSecond;
    std::mt19937 random;
    int fd = -1;
    int64_t lastAnnouncementNs = 0;
    std::atomic<bool> stopping{false};
    std::thread sender;
};
