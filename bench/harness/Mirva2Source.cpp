/*
 * Sends numbered zarn_encoder readings to the group from one thread. Each send is stamped on the
 * realtime clock into sendTimes, while pacing runs on the monotonic clock. start reserves the
 * record and launches the thread; stop joins it, after which the record may be read.
 */
#include "Mirva2Source.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "../../tests/support/NetTestSupport.h"

namespace {

// Realtime rather than monotonic, the same clock as the kernel receive stamps, so send and arrival
// times compare.
int64_t realtimeNs() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

Mirva2Source::Mirva2Source(std::string deviceName, int64_t periodNs)
    : deviceName(std::move(deviceName)), periodNs(periodNs) {
    fd = nettest::openLoopbackMulticastSender();
}

Mirva2Source::~Mirva2Source() {
    stop();
    if (fd >= 0) ::close(fd);
}

void Mirva2Source::start() {
    if (sender.joinable()) return;
    // Room for 1 << 20 values, 1048576 of them. Beyond that, sends go on unrecorded, so the record
    // is never reallocated and index v - 1 stays value v.
    sendTimes.reserve(1 << 20);
    stopping = false;
    sender = std::thread([this] { run(); });
}

void Mirva2Source::stop() {
    stopping = true;
    if (sender.joinable()) sender.join();
}

void Mirva2Source::run() {
    // Timer slack of the default 50 us would show as jitter of the sends.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    sockaddr_in group = nettest::ipv4Address("236.12.12.12", 60607);
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    char text[256];
    for (uint64_t value = 1; !stopping; ++value) {
        int length = std::snprintf(text, sizeof(text),
                                   "{\"DeviceName\":\"%s\",\"RawValue\":%llu,\"Timecode\":\"Free Run\",\"type\":"
                                   "\"zarn_encoder\"}",
                                   deviceName.c_str(), static_cast<unsigned long long>(value));
        int64_t at = realtimeNs();
        if (sendTimes.size() < sendTimes.capacity()) sendTimes.push_back(at);
        ::sendto(fd, text, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&group), sizeof(group));
        ++sent;
        // Targets advance from the start, so a late wake-up shortens the next sleep rather than
        // delaying every later send.
        next.tv_nsec += periodNs;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
