/*
 * Plays the companion for the life of the process. It binds the command port and announces each id
 * until the server's port takes it. It then sends one encoder report per id each period, paced on
 * absolute monotonic times, and reads and discards whatever commands arrived.
 */
#include "CompanionStandIn.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "../../tests/support/NetTestSupport.h"

CompanionStandIn::CompanionStandIn(std::vector<std::string> ids, int reportsPerSecond)
    : ids(std::move(ids)), reportsPerSecond(reportsPerSecond) {}

int CompanionStandIn::run() {
    // Timer slack of the default 50 us would show as jitter of the sends.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    int commands = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = nettest::loopbackAddress(3003);
    ::bind(commands, reinterpret_cast<sockaddr*>(&local), sizeof(local));

    // Connected, so that a report sent before the server opened its port comes back as
    // "connection refused" and is sent again.
    int link = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in server = nettest::loopbackAddress(3002);
    if (::connect(link, reinterpret_cast<sockaddr*>(&server), sizeof(server)) != 0) return 1;
    for (const std::string& id : ids) {
        std::string report = "{\"id\":\"" + id + "\",\"type\":\"connectReport\"}";
        // A refused recv means the report found the server's port closed, so it is sent again
        // after another 100 ms. Any other outcome, including nothing queued, ends the loop for
        // that id.
        for (;;) {
            ::send(link, report.data(), report.size(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            char unused;
            ssize_t r = ::recv(link, &unused, 1, MSG_DONTWAIT);
            if (!(r < 0 && errno == ECONNREFUSED)) break;
        }
    }

    // Period in nanoseconds: 100 reports per second give 10000000 ns.
    const long period = 1000000000L / reportsPerSecond;
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    char drain[2048];
    for (long value = 1;; ++value) {
        for (const std::string& id : ids) {
            // After 65535 the value wraps back to 0.
            std::string report = "{\"id\":\"" + id + "\",\"type\":\"encoderReport\",\"value\":" +
                                 std::to_string(value % 65536) + "}";
            ::send(link, report.data(), report.size(), 0);
        }
        // Commands are read and discarded without any reply.
        while (::recv(commands, drain, sizeof(drain), MSG_DONTWAIT) > 0) {
        }
        // The target advances from the previous target, not from now, so a late wake-up does not
        // shift every later send.
        next.tv_nsec += period;
        while (next.tv_nsec >= 1000000000) {
            next.tv_nsec -= 1000000000;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
    }
}
