/*
 * Builds each camera's datagrams once in the constructor and opens the three sockets. One thread,
 * run by start and ended by stop, then replays those datagrams at every sampling instant. While it
 * runs, other threads can read its counts of instants and successful sends from atomics.
 */
#include "BareLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <ctime>

#include "../../tests/support/NetTestSupport.h"
#include "Mirva2Sender.h"
#include "OscSender.h"

namespace {

// Microseconds on the monotonic clock, which changes to the wall clock cannot move; used for the
// instant test in run.
uint64_t monotonicUs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

}  // namespace

BareLoop::BareLoop(int cameras, int rate, std::vector<unsigned short> mirva2Ports,
                   std::vector<unsigned short> oscPorts)
    : periodUs(static_cast<uint64_t>(1e9 / rate) / 1000), mirva2Ports(std::move(mirva2Ports)),
      oscPorts(std::move(oscPorts)) {
    // One timestamp is taken at construction and shared, so every prepared JSON carries the same
    // time.
    std::string timestamp = encoderDataTimestamp(std::time(nullptr));
    for (int c = 1; c <= cameras; ++c) {
        Sample s;  // what the server samples from source "None": zeros
        s.cameraName = "Camera " + std::to_string(c);
        Prepared p;
        p.json = encoderDataJson(s, timestamp);
        char buffer[OscSender::kBufferSize];
        // raw copies the buffer before it is reused for the mapped message; each writer's return
        // value is taken as the length.
        p.raw.assign(buffer, writeOscRawMessage(buffer, sizeof(buffer), s.focusRaw, s.irisRaw, s.zoomRaw, s.cameraName));
        p.mapped.assign(buffer, writeOscMappedMessage(buffer, sizeof(buffer), false, s.focusMapped, s.irisMapped,
                                                      s.zoomMapped, s.cameraName));
        prepared.push_back(std::move(p));
    }
    group = nettest::openGroupSender();
    unicast = ::socket(AF_INET, SOCK_DGRAM, 0);
    osc = ::socket(AF_INET, SOCK_DGRAM, 0);
}

BareLoop::~BareLoop() {
    // The thread is stopped first, so it no longer sends on the sockets when they are closed.
    stop();
    for (int fd : {group, unicast, osc})
        if (fd >= 0) ::close(fd);
}

void BareLoop::start() {
    if (sender.joinable()) return;
    stopping = false;
    sender = std::thread([this] { run(); });
}

void BareLoop::stop() {
    stopping = true;
    if (sender.joinable()) sender.join();
}

void BareLoop::run() {
    sockaddr_in groupAddress = nettest::ipv4Address(Mirva2Sender::kGroup, Mirva2Sender::kPort);
    std::vector<sockaddr_in> unicastTo, oscTo;
    for (unsigned short port : mirva2Ports) unicastTo.push_back(nettest::loopbackAddress(port));
    for (unsigned short port : oscPorts) oscTo.push_back(nettest::loopbackAddress(port));
    auto sendTo = [this](int fd, const std::string& data, const sockaddr_in& to) {
        if (::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) >= 0)
            ++datagrams;
    };
    uint64_t last = 0;
    while (!stopping) {
        uint64_t now = monotonicUs();
        // last starts at 0, so the first pass is an instant; with periodUs 16666, the next instant
        // comes once 16667 us or more have passed.
        if (now - last > periodUs) {
            last = now;
            ++instants;
            // Per camera: one JSON to the group, one to each unicast port, and two OSC messages to
            // each OSC port. With 3 cameras, 2 unicast ports and 1 OSC port that is 3 × (1 + 2 +
            // 2) = 15 datagrams.
            for (const Prepared& p : prepared) {
                sendTo(group, p.json, groupAddress);
                for (const sockaddr_in& to : unicastTo) sendTo(unicast, p.json, to);
                for (const sockaddr_in& to : oscTo) {
                    sendTo(osc, p.raw, to);
                    sendTo(osc, p.mapped, to);
                }
            }
        }
        sched_yield();
    }
}
