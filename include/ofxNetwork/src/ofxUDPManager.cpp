/*
 * Wraps one IPv4 datagram socket held in the socket field, where INVALID_SOCKET_HANDLE means none
 * is open. Create must come first. The bind calls record localAddress, while Connect and
 * ConnectMcast only store remoteAddress, which every SendUnlogged passes to sendto, so no platform
 * connect ever happens. Receive overwrites remoteAddress with each sender and sets
 * canGetRemoteAddress, so after a receive a Send answers that sender and GetRemoteAddress reports
 * it. Failures go through logNetworkError, receive failures are paced by receiveReportDue, and
 * Close invalidates the handle before releasing it.
 */
#include "ofxUDPManager.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ofLog.h"

namespace {

// The buffer holds the longest dotted form plus its terminator; if inet_ntop fails, the buffer
// stays zeroed and an empty string comes back.
std::string dottedText(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof(text));
    return text;
}

}  // namespace

ofxUDPManager::ofxUDPManager() = default;

// Close runs only for an open socket, so destroying an instance that never opened one logs
// nothing.
ofxUDPManager::~ofxUDPManager() {
    if (socket != INVALID_SOCKET_HANDLE) Close();
}

bool ofxUDPManager::Create() {
    // Refuses while a socket is open, since overwriting socket would lose that descriptor.
    if (socket != INVALID_SOCKET_HANDLE) {
        ofLogError("ofxUDPManager::Create : socket already exists!");
        return false;
    }
    // Close-on-exec keeps the socket out of the companion program that the server starts.
    socket = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket == INVALID_SOCKET_HANDLE) {
        int code = getLastNetworkError();
        ofLogError("ofxUDPManager::Socket creation failed");
        logNetworkError(code, __LINE__);
        return false;
    }
    ofLogVerbose("ofxUDPManager::Create success");
    int on = 1;
    // The result is not checked, so Create succeeds even if reuse cannot be set; SetReuseAddress
    // can change the option later.
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    return true;
}

bool ofxUDPManager::SetReuseAddress(bool reuse) {
    if (socket == INVALID_SOCKET_HANDLE) return false;
    int value = reuse ? 1 : 0;
    if (setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &value, sizeof(value)) != 0) {
        logNetworkError(getLastNetworkError(), __LINE__);
        return false;
    }
    return true;
}

int ofxUDPManager::failedCallError() const {
    // Linux says EBADF for the invalid handle; the wrapper's callers know a call on no
    // socket as the not-a-socket error.
    return socket == INVALID_SOCKET_HANDLE ? ENOTSOCK : getLastNetworkError();
}

bool ofxUDPManager::SetNonBlocking(bool nonBlocking) {
    // No test for an open socket: the platform refuses a missing one and that is reported.
    int value = nonBlocking ? 1 : 0;
    if (ioctl(socket, FIONBIO, &value) != 0) {
        logNetworkError(failedCallError(), __LINE__);
        return false;
    }
    return true;
}

bool ofxUDPManager::bindTo(unsigned short port, in_addr address) {
    // localAddress is recorded before bind, so after a failed bind it still holds the requested
    // address, and GetLocalAddress reports that value.
    localAddress = makeIPv4SocketAddress(address, port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&localAddress), sizeof(localAddress)) != 0) {
        logNetworkError(failedCallError(), __LINE__);
        return false;
    }
    return true;
}

// Port 0 lets the system choose a port, but GetLocalAddress still reports 0 because localAddress
// is never read back from the platform.
bool ofxUDPManager::Bind(unsigned short port) {
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    return bindTo(port, any);
}

bool ofxUDPManager::BindOnInterface(unsigned short port, const char* interfaceAddress) {
    in_addr address{};
    if (!parseDottedIPv4(interfaceAddress, address)) {
        // Linux would accept a bind to the conversion's failure value 255.255.255.255 (the
        // broadcast address), so a rejected text is refused here instead.
        address.s_addr = INADDR_NONE;
        localAddress = makeIPv4SocketAddress(address, port);
        logNetworkError(EINVAL, __LINE__);
        return false;
    }
    return bindTo(port, address);
}

bool ofxUDPManager::BindMcast(const char* groupAddress, unsigned short port, const char* interfaceAddress) {
    // The bind comes first, so the join is only tried on a socket already bound to that interface;
    // a failed bind skips the join.
    if (!BindOnInterface(port, interfaceAddress)) {
        ofLogWarning("ofxUDPManager") << "BindMcast(): couldn't bind to port " << port;
        return false;
    }
    return JoinMcast(groupAddress, interfaceAddress);
}

bool ofxUDPManager::JoinMcast(const char* groupAddress, const char* interfaceAddress) {
    ip_mreq membership{};
    // Unparsable text is passed on as INADDR_NONE and left for setsockopt to judge; any failure
    // there, ENODEV included, is logged at error level through the table.
    if (!parseDottedIPv4(groupAddress, membership.imr_multiaddr)) membership.imr_multiaddr.s_addr = INADDR_NONE;
    if (!parseDottedIPv4(interfaceAddress, membership.imr_interface)) membership.imr_interface.s_addr = INADDR_NONE;
    if (setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0) {
        logNetworkError(failedCallError(), __LINE__);
        return false;
    }
    return true;
}

bool ofxUDPManager::Connect(const char* host, unsigned short port) {
    // Cleared first, so a failed call leaves a zeroed target instead of the previous one.
    remoteAddress = sockaddr_in{};
    if (socket == INVALID_SOCKET_HANDLE) return false;
    in_addr address{};
    if (!resolveIPv4Host(host, address)) return false;
    remoteAddress = makeIPv4SocketAddress(address, port);
    return true;
}

bool ofxUDPManager::Connect(const sockaddr_in& address) {
    remoteAddress = sockaddr_in{};
    if (socket == INVALID_SOCKET_HANDLE) return false;
    remoteAddress = address;
    // The family is forced, so a caller may fill in just the address and port.
    remoteAddress.sin_family = AF_INET;
    return true;
}

bool ofxUDPManager::ConnectMcast(const char* groupAddress, unsigned short port, const char* interfaceAddress) {
    // A failed bind returns before any option is set.
    if (!BindOnInterface(port, interfaceAddress)) return false;
    if (socket != INVALID_SOCKET_HANDLE) {
        // A time-to-live of 1 keeps routers from forwarding the group's datagrams; if the option
        // fails, that is logged and the aim still goes ahead.
        int ttl = 1;
        if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof(ttl)) != 0) {
            logNetworkError(getLastNetworkError(), __LINE__);
        }
        // Bound to one interface, the group goes out on that one too, not where the routes
        // lead. Linux already sends a bound socket's multicast out of its address's device;
        // the option says it on every system.
        if (localAddress.sin_addr.s_addr != htonl(INADDR_ANY) &&
            setsockopt(socket, IPPROTO_IP, IP_MULTICAST_IF, &localAddress.sin_addr, sizeof(localAddress.sin_addr)) != 0) {
            logNetworkError(getLastNetworkError(), __LINE__);
        }
    }
    // A dotted group text is parsed without any lookup; any other text goes through the resolver
    // and may block.
    return Connect(groupAddress, port);
}

int ofxUDPManager::Send(const char* data, int length) {
    if (socket == INVALID_SOCKET_HANDLE) return -1;
    // When a send timeout is set, the wait runs first, and its -2 (time up) or -1 is returned
    // without sending.
    if (sendTimeout != NO_TIMEOUT) {
        int waited = WaitWritable(static_cast<int>(sendTimeout), 0);
        if (waited != 0) return waited;
    }
    int error = 0;
    // SendUnlogged takes the error right after sendto, before any logging could disturb errno.
    int sent = SendUnlogged(data, length, error);
    if (sent < 0) logNetworkError(error, __LINE__);
    return sent;
}

int ofxUDPManager::SendUnlogged(const char* data, int length, int& error) {
    error = 0;
    if (socket == INVALID_SOCKET_HANDLE) {
        error = ENOTSOCK;
        return -1;
    }
    // A negative length would wrap to a huge size_t, so it is refused with EINVAL.
    if (length < 0) {
        error = EINVAL;
        return -1;
    }
    ssize_t sent = ::sendto(socket, data, static_cast<size_t>(length), 0,
                            reinterpret_cast<const sockaddr*>(&remoteAddress), sizeof(remoteAddress));
    if (sent < 0) {
        error = getLastNetworkError();
        return -1;
    }
    return static_cast<int>(sent);
}

int ofxUDPManager::Receive(char* buffer, int size) {
    if (socket == INVALID_SOCKET_HANDLE) {
        ofLogError("ofxUDPManager") << "INVALID_SOCKET";
        return -1;
    }
    // With a receive timeout set, -2 or -1 from the wait is returned unchanged and no datagram is
    // read.
    if (receiveTimeout != NO_TIMEOUT) {
        int waited = WaitReadable(static_cast<int>(receiveTimeout), 0);
        if (waited != 0) return waited;
    }
    // A null buffer or negative size becomes a zero-length read, so nothing is written through
    // buffer; any non-empty datagram then takes the too-long path below.
    if (size < 0 || buffer == nullptr) size = 0;
    if (size > 0) std::memset(buffer, 0, static_cast<size_t>(size));

    // MSG_TRUNC makes Linux report the datagram's real length instead of cutting it silently.
    sockaddr_in sender{};
    socklen_t senderLength = sizeof(sender);
    ssize_t received = ::recvfrom(socket, buffer, static_cast<size_t>(size), MSG_TRUNC,
                                  reinterpret_cast<sockaddr*>(&sender), &senderLength);
    // Example: size 100 and a 150-byte datagram make recvfrom copy 100 bytes and return 150, so -1
    // comes back and the partial bytes in buffer are not counted.
    if (received > size) {
        // Too long for the buffer: the datagram is gone, like a receive error.
        canGetRemoteAddress = false;
        if (receiveReportDue()) logNetworkError(EMSGSIZE, __LINE__);
        return -1;
    }
    // Only a delivered datagram updates remoteAddress, which also re-aims Send at this sender.
    if (received > 0) {
        canGetRemoteAddress = true;
        remoteAddress = sender;
        return static_cast<int>(received);
    }
    canGetRemoteAddress = false;
    if (received == 0) return 0;  // an empty datagram; errno is stale then
    int code = getLastNetworkError();
    // Nothing waiting on a non-blocking socket reads as 0, the same as an empty datagram.
    if (code == EWOULDBLOCK || code == EAGAIN) return 0;
    if (receiveReportDue()) logNetworkError(code, __LINE__);
    return static_cast<int>(received);
}

// The first failure always reports; later ones report only when a second has passed since the last
// report. Example: failures at 0.0, 0.4 and 1.1 s log at 0.0 and 1.1 s.
bool ofxUDPManager::receiveReportDue() {
    const auto now = std::chrono::steady_clock::now();
    if (receiveReported && now - lastReceiveReport < std::chrono::seconds(1)) return false;
    receiveReported = true;
    lastReceiveReport = now;
    return true;
}

bool ofxUDPManager::GetLocalAddress(std::string& address, int& port) const {
    if (socket == INVALID_SOCKET_HANDLE) return false;
    address = dottedText(localAddress);
    port = ntohs(localAddress.sin_port);
    return true;
}

bool ofxUDPManager::GetRemoteAddress(std::string& address, int& port) const {
    // False until a Receive delivers a datagram, and false again after any Receive that delivers
    // none.
    if (socket == INVALID_SOCKET_HANDLE || !canGetRemoteAddress) return false;
    address = dottedText(remoteAddress);
    port = ntohs(remoteAddress.sin_port);
    return true;
}

bool ofxUDPManager::Close() {
    if (socket == INVALID_SOCKET_HANDLE) return false;
    int handle = socket;
    // Linux releases the descriptor even when close reports an error; keeping it would close
    // whatever later reuses that number.
    socket = INVALID_SOCKET_HANDLE;
    if (::close(handle) != 0) {
        logNetworkError(getLastNetworkError(), __LINE__);
        return false;
    }
    return true;
}

int ofxUDPManager::waitFor(short events, int seconds, int microseconds) const {
    if (socket == INVALID_SOCKET_HANDLE) return -1;
    pollfd entry{};
    entry.fd = socket;
    entry.events = events;
    // Example: 2 s and 500000 µs become 2500 ms. Microseconds under 1000 are dropped, so (0, 999)
    // polls without waiting; negative totals wait 0 ms and large ones are capped at the largest
    // int.
    long long milliseconds = static_cast<long long>(seconds) * 1000 + microseconds / 1000;
    if (milliseconds < 0) milliseconds = 0;
    if (milliseconds > 0x7fffffff) milliseconds = 0x7fffffff;
    int ready = ::poll(&entry, 1, static_cast<int>(milliseconds));
    // POLLNVAL means the descriptor is not open, so it counts as a failure even though poll
    // reported an event.
    if (ready > 0) return (entry.revents & POLLNVAL) ? -1 : 0;
    if (ready == 0) return -2;
    return -1;
}

int ofxUDPManager::WaitReadable(int seconds, int microseconds) const {
    return waitFor(POLLIN, seconds, microseconds);
}

int ofxUDPManager::WaitWritable(int seconds, int microseconds) const {
    return waitFor(POLLOUT, seconds, microseconds);
}
