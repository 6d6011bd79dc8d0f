#pragma once
// Helpers for tests that open the server's fixed ports: the private-namespace check and a
// plain datagram peer on the loopback interface.
#include <arpa/inet.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace nettest {

// True only inside a namespace whose interfaces are all loopback and whose multicast route
// leads to loopback, so that nothing a test sends can leave the machine.
inline bool insideLoopbackNamespace() {
    struct if_nameindex* names = if_nameindex();
    if (names == nullptr) return false;
    bool onlyLoopback = true;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        if (std::strcmp(n->if_name, "lo") != 0) onlyLoopback = false;
    if_freenameindex(names);
    if (!onlyLoopback) return false;

    int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return false;
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(9);
    inet_pton(AF_INET, "236.12.12.12", &group.sin_addr);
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
                    "on it (unshare -rn ...)"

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
        sockaddr_in a = make(address, port);
        return ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
    }
    bool join(const char* group) {
        ip_mreq m{};
        inet_pton(AF_INET, group, &m.imr_multiaddr);
        m.imr_interface.s_addr = htonl(INADDR_LOOPBACK);
        return setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof(m)) == 0;
    }
    bool sendTo(const char* address, unsigned short port, const std::string& bytes) {
        sockaddr_in a = make(address, port);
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

private:
    static sockaddr_in make(const char* address, unsigned short port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        inet_pton(AF_INET, address, &a.sin_addr);
        return a;
    }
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

}  // namespace nettest
