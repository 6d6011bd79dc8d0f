#pragma once
// Helpers for tests and benchmarks that open real sockets: the private-namespace check, a
// plain datagram peer, and receivers read directly with the socket calls, all on loopback.
// Nothing here needs GoogleTest except REQUIRE_LOOPBACK_NAMESPACE, which expands at its use.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

// An IPv4 address and port, for the sockets of tests and benchmarks.
inline sockaddr_in ipv4Address(const char* address, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, address, &a.sin_addr);
    return a;
}

inline sockaddr_in loopbackAddress(unsigned short port) { return ipv4Address("127.0.0.1", port); }

// A datagram socket that sends to the multicast group as the server's sender does: bound to
// the group's port 60608, one hop only.
inline int openGroupSender() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return fd;
    int on = 1, ttl = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(60608);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local));
    return fd;
}

// A datagram socket whose multicast goes out on loopback, one hop only: a stand-in source.
inline int openLoopbackMulticastSender() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return fd;
    int ttl = 1;
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl));
    in_addr loopback{};
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &loopback, sizeof(loopback));
    return fd;
}

// True when every network interface is loopback, so that nothing can leave the machine.
inline bool onlyLoopbackInterfaces() {
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr) return false;
    bool onlyLoopback = true;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        if (std::strcmp(n->if_name, "lo") != 0) onlyLoopback = false;
    if_freenameindex(names);
    return onlyLoopback;
}

// True only inside a namespace whose interfaces are all loopback and whose multicast route
// leads to loopback, so that nothing a test sends or looks up can leave the machine.
inline bool insideLoopbackNamespace() {
    if (!onlyLoopbackInterfaces()) return false;

    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return false;
    sockaddr_in group = ipv4Address("236.12.12.12", 9);
    // Connecting a datagram socket sends nothing; it only picks the route and source address.
    bool routed = ::connect(probe, reinterpret_cast<sockaddr*>(&group), sizeof(group)) == 0;
    sockaddr_in source{};
    socklen_t length = sizeof(source);
    routed = routed && getsockname(probe, reinterpret_cast<sockaddr*>(&source), &length) == 0 &&
             source.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
    ::close(probe);
    return routed;
}

#define REQUIRE_LOOPBACK_NAMESPACE()                                                              \
    if (!nettest::insideLoopbackNamespace())                                                      \
    GTEST_SKIP() << "needs a private network namespace with only loopback and a multicast route " \
                    "on it (scripts/netns.sh)"

// One IPv4 datagram socket of the test itself.
class Peer {
public:
    Peer() { fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0); }
    ~Peer() {
        if (fd >= 0) ::close(fd);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Binds with address reuse, as the server's own sockets do.
    bool bind(const char* address, unsigned short port) {
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        sockaddr_in a = ipv4Address(address, port);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    bool join(const char* group) {
        ip_mreq m{};
        inet_pton(AF_INET, group, &m.imr_multiaddr);
        m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m)) == 0;
    }
    bool sendTo(const char* address, unsigned short port, const std::string& bytes) {
        sockaddr_in a = ipv4Address(address, port);
        return ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a)) ==
               static_cast<ssize_t>(bytes.size());
    }
    // One datagram within the time, or false.
    bool receive(std::string& out, int timeoutMillis) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMillis) <= 0) return false;
        char buffer[65536];
        ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n < 0) return false;
        out.assign(buffer, static_cast<size_t>(n));
        return true;
    }

    int fd = -1;
};

// Calls step until done holds or the time is up; true when done held.
inline bool pumpUntil(const std::function<void()>& step, const std::function<bool()>& done, int timeoutMillis = 3000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        step();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

struct Datagram {
    std::string bytes;
    unsigned short fromPort = 0;
    std::string fromAddress;
    std::string toAddress;  // the destination address of the datagram (group or unicast)
};

// One receiving socket, read directly with the socket calls (not through the wrapper under test).
class Receiver {
public:
    // bindAddress "127.0.0.1" for a unicast receiver, "0.0.0.0" with a group to join.
    Receiver(const char* bindAddress, unsigned short port, const char* group = nullptr) {
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof(on));
        int size = 4 << 20;
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        inet_pton(AF_INET, bindAddress, &address.sin_addr);
        bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        socklen_t length = sizeof(address);
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        boundPort = ntohs(address.sin_port);
        if (group != nullptr) {
            ip_mreq membership{};
            inet_pton(AF_INET, group, &membership.imr_multiaddr);
            membership.imr_interface.s_addr = htonl(INADDR_ANY);
            joined = setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) == 0;
        }
    }
    ~Receiver() { ::close(fd); }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    bool ok() const { return fd >= 0 && bound; }
    bool isMember() const { return joined; }
    unsigned short port() const { return boundPort; }

    // The next datagram, waiting at most timeout.
    std::optional<Datagram> next(std::chrono::milliseconds timeout = std::chrono::milliseconds(1000)) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        char buffer[70000];
        sockaddr_in from{};
        iovec io{buffer, sizeof(buffer)};
        char control[256];
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof(from);
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof(control);
        ssize_t n = ::recvmsg(fd, &header, 0);
        if (n < 0) return std::nullopt;
        Datagram d;
        d.bytes.assign(buffer, static_cast<size_t>(n));
        d.fromPort = ntohs(from.sin_port);
        char fromText[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &from.sin_addr, fromText, sizeof(fromText));
        d.fromAddress = fromText;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c != nullptr; c = CMSG_NXTHDR(&header, c)) {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
                in_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof(info));
                char text[INET_ADDRSTRLEN] = {};
                inet_ntop(AF_INET, &info.ipi_addr, text, sizeof(text));
                d.toAddress = text;
            }
        }
        return d;
    }

    // Everything that arrives until the socket stays quiet for the given time. Loopback
    // delivers within the sender's call, so a short quiet time is plenty.
    std::vector<Datagram> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(50)) {
        std::vector<Datagram> all;
        while (auto d = next(quiet)) all.push_back(std::move(*d));
        return all;
    }

private:
    int fd = -1;
    bool bound = false;
    bool joined = false;
    unsigned short boundPort = 0;
};

// A receiver read by a thread of its own, for traffic too dense to leave queued.
class CollectingReceiver {
public:
    CollectingReceiver(const char* bindAddress, unsigned short port, const char* group = nullptr)
        : receiver(bindAddress, port, group), reader([this] {
              while (!stopping) {
                  auto d = receiver.next(std::chrono::milliseconds(20));
                  if (!d) continue;
                  std::lock_guard<std::mutex> lock(datagramsMutex);
                  datagrams.push_back(std::move(*d));
              }
          }) {}
    ~CollectingReceiver() { stop(); }

    bool ok() const { return receiver.ok(); }
    bool isMember() const { return receiver.isMember(); }
    // Reads what is still queued, then stops the reader.
    void stop() {
        if (!reader.joinable()) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stopping = true;
        reader.join();
    }
    std::vector<Datagram> all() {
        std::lock_guard<std::mutex> lock(datagramsMutex);
        return datagrams;
    }

private:
    Receiver receiver;
    std::atomic<bool> stopping{false};
    std::mutex datagramsMutex;  // guards datagrams
    std::vector<Datagram> datagrams;
    std::thread reader;
};

}  // namespace nettest
