#include "BareLoop.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <ctime>

#include "Mirva2Sender.h"
#include "OscSender.h"

namespace {

sockaddr_in loopback(unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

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
    std::string timestamp = encoderDataTimestamp(std::time(nullptr));
    for (int c = 1; c <= cameras; ++c) {
        Sample s;  // what the server samples from source "None": zeros
        s.cameraName = "Camera " + std::to_string(c);
        Prepared p;
        p.json = encoderDataJson(s, timestamp);
        char buffer[OscSender::kBufferSize];
        p.raw.assign(buffer, writeOscRawMessage(buffer, sizeof(buffer), s.focusRaw, s.irisRaw, s.zoomRaw, s.cameraName));
        p.mapped.assign(buffer, writeOscMappedMessage(buffer, sizeof(buffer), false, s.focusMapped, s.irisMapped,
                                                      s.zoomMapped, s.cameraName));
        prepared.push_back(std::move(p));
    }
    group = ::socket(AF_INET, SOCK_DGRAM, 0);
    int on = 1, ttl = 1;
    setsockopt(group, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    setsockopt(group, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(Mirva2Sender::kPort);
    ::bind(group, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    unicast = ::socket(AF_INET, SOCK_DGRAM, 0);
    osc = ::socket(AF_INET, SOCK_DGRAM, 0);
}

BareLoop::~BareLoop() {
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
    sockaddr_in groupAddress{};
    groupAddress.sin_family = AF_INET;
    groupAddress.sin_port = htons(Mirva2Sender::kPort);
    inet_pton(AF_INET, Mirva2Sender::kGroup, &groupAddress.sin_addr);
    std::vector<sockaddr_in> unicastTo, oscTo;
    for (unsigned short port : mirva2Ports) unicastTo.push_back(loopback(port));
    for (unsigned short port : oscPorts) oscTo.push_back(loopback(port));
    auto sendTo = [this](int fd, const std::string& data, const sockaddr_in& to) {
        if (::sendto(fd, data.data(), data.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to)) >= 0)
            ++datagrams;
    };
    uint64_t last = 0;
    while (!stopping) {
        uint64_t now = monotonicUs();
        if (now - last > periodUs) {
            last = now;
            ++instants;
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
