/*
 * Turns socket error codes into log lines and converts IPv4 text into addresses. networkErrorText
 * looks a code up in a fixed table, after isSilent has filtered out the codes that mean no failure
 * or a retry. logNetworkError builds on it, writing table hits at error level and anything else at
 * verbose. parseDottedIPv4 and resolveIPv4Host fill an in_addr from text, the first without any
 * lookup and the second falling back to the system resolver. makeIPv4SocketAddress then combines
 * such an address with a port for the socket calls.
 */
#include "ofxNetworkUtils.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "ofLog.h"

namespace {

// One row of the table that maps a code to its explanation; the text starts with a blank because
// logNetworkError appends it straight after the line number.
struct ErrorText {
    int code;
    const char* text;
};

// Searched front to back by networkErrorText, and the first row whose code matches wins.
const ErrorText errorTexts[] = {
    {ENOMEM, " ENOMEM: insufficient memory to complete the request"},
    {EBADF, " EBADF: invalid socket"},
    {EACCES, " EACCES: the process does not have the privilege to create a socket of the specified style or protocol"},
    {EINVAL, " EINVAL: invalid argument"},
    {EMFILE, " EMFILE: the process already has too many file descriptors open"},
    {ENOTSOCK, " ENOTSOCK: socket argument is not a socket"},
    {EMSGSIZE, " EMSGSIZE: the socket type requires that the message be sent atomically, but the message is too large for this to be possible"},
    {ENOPROTOOPT, " ENOPROTOOPT: the optname doesn't make sense for the given level"},
    {EPROTONOSUPPORT, " EPROTONOSUPPORT: the protocol or style is not supported by the namespace specified"},
    {EOPNOTSUPP, " EOPNOTSUPP: specified flags not valid for this socket"},
    {EAFNOSUPPORT, " EAFNOSUPPORT: the namespace of the addr is not supported by this socket"},
    {EADDRINUSE, " EADDRINUSE: the socket address of the given addr is already in use"},
    {EADDRNOTAVAIL, " EADDRNOTAVAIL: the specified address is not available on the remote machine"},
    {ENETUNREACH, " ENETUNREACH: the network of the given addr isn't reachable from this host"},
    {ECONNABORTED, " ECONNABORTED: connection aborted by peer"},
    {ECONNRESET, " ECONNRESET: connection closed by peer"},
    {ENOBUFS, " ENOBUFS: insufficient buffers to complete the operation"},
    {EISCONN, " EISCONN: the socket is already connected"},
    {ENOTCONN, " ENOTCONN: trying to receive before establishing a connection"},
    {ETIMEDOUT, " ETIMEDOUT: timeout"},
    {ECONNREFUSED, " ECONNREFUSED: the server has actively refused to establish the connection"},
    // What a failed multicast join gives: no interface holds the address, or none is routed to
    // the group. Unlisted, it went out at verbose level only and a join failed in silence.
    {ENODEV, " ENODEV: no network interface for the address or the multicast group"},
};

// These codes signal no failure (0), an interrupted call or an operation still pending on a
// non-blocking socket; networkErrorText and logNetworkError both return early for them.
bool isSilent(int code) {
    // EWOULDBLOCK and EAGAIN are one value on Linux but need not be elsewhere.
    return code == 0 || code == EINTR || code == EWOULDBLOCK || code == EAGAIN || code == EINPROGRESS ||
           code == EALREADY;
}

}  // namespace

// Read it right after the failing call, because later library calls may overwrite errno.
int getLastNetworkError() { return errno; }

// Returns empty both for silent codes and for codes absent from the table, so a caller cannot tell
// those two cases apart from the text alone.
std::string networkErrorText(int code) {
    if (isSilent(code)) return std::string();
    for (const ErrorText& row : errorTexts) {
        if (row.code == code) return row.text;
    }
    return std::string();
}

void logNetworkError(int code, int line) {
    if (isSilent(code)) return;
    std::string text = networkErrorText(code);
    if (!text.empty()) {
        ofLogError("ofxNetwork") << ": " << line << text;
    } else {
        ofLogVerbose("ofxNetwork") << ": " << line << " unknown error: " << code
                                   << " see errno.h for description of the error";
    }
}

// A null text is refused before inet_aton, which returns nonzero when it accepts the text.
bool parseDottedIPv4(const char* text, in_addr& address) {
    if (text == nullptr) return false;
    return inet_aton(text, &address) != 0;
}

bool resolveIPv4Host(const char* host, in_addr& address) {
    // A null or empty host fails at once, and address is left untouched.
    if (host == nullptr || *host == '\0') return false;
    // A dotted address needs no resolver at all.
    if (inet_pton(AF_INET, host, &address) == 1) return true;

    // The hints restrict results to IPv4, and naming the datagram socket type avoids one duplicate
    // entry per socket type.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    // A resolver failure and an empty result both return false here, before anything needs
    // freeing.
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || result == nullptr) return false;
    bool found = false;
    for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        // The length test makes sure the cast below reads a whole sockaddr_in.
        if (entry->ai_family == AF_INET && entry->ai_addr != nullptr &&
            entry->ai_addrlen >= static_cast<socklen_t>(sizeof(sockaddr_in))) {
            address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
            found = true;
            break;
        }
    }
    // Freed on both the found and the not-found path; address is written only when found becomes
    // true.
    freeaddrinfo(result);
    return found;
}

// Only the port is converted to network byte order here; address must already be in network order,
// as the in_addr from the helpers above is.
sockaddr_in makeIPv4SocketAddress(in_addr address, unsigned short port) {
    sockaddr_in socketAddress{};
    socketAddress.sin_family = AF_INET;
    socketAddress.sin_port = htons(port);
    socketAddress.sin_addr = address;
    return socketAddress;
}
