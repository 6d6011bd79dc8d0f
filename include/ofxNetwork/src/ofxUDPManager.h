#pragma once
// One IPv4 UDP socket: creation, options, binding, multicast membership, aiming, sending and
// receiving single datagrams. Failed socket calls are reported through logNetworkError.
// One thread at a time uses an instance; owners hold it by value and never copy it.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "ofxNetworkUtils.h"

class ofxUDPManager {
public:
    // Timeout value meaning "do not wait".
    static constexpr uint32_t NO_TIMEOUT = 65535;
    static constexpr int INVALID_SOCKET_HANDLE = -1;

    ofxUDPManager();
    virtual ~ofxUDPManager();
    ofxUDPManager(const ofxUDPManager&) = delete;
    ofxUDPManager& operator=(const ofxUDPManager&) = delete;

    // Opens an IPv4 datagram socket and turns address reuse on. False when one is already open.
    bool Create();
    bool SetReuseAddress(bool reuse);
    bool SetNonBlocking(bool nonBlocking);
    // Binds to all interfaces.
    bool Bind(unsigned short port);
    // Binds to one interface given as dotted IPv4 text; "0.0.0.0" is all interfaces.
    bool BindOnInterface(unsigned short port, const char* interfaceAddress);
    // Binds to the interface and joins the group on it.
    bool BindMcast(const char* groupAddress, unsigned short port, const char* interfaceAddress);
    // Joins the group on the interface ("0.0.0.0": the one the system picks) without binding.
    bool JoinMcast(const char* groupAddress, const char* interfaceAddress);
    // Resolves the host (dotted text costs no lookup) and aims Send at it. The socket is not
    // connected at the platform level, so it can be re-aimed freely.
    bool Connect(const char* host, unsigned short port);
    // Aims Send at an address that was resolved beforehand; no lookup.
    bool Connect(const sockaddr_in& address);
    // Binds to the interface, sets the multicast time-to-live to 1 and aims at the group. Bound
    // to one interface rather than all, it also sends the group out on that interface.
    bool ConnectMcast(const char* groupAddress, unsigned short port, const char* interfaceAddress);

    // One datagram to the remote address: the byte count, or -1 after an error.
    int Send(const char* data, int length);
    // The same without logging: the error code goes to `error` (0 on success; ENOTSOCK
    // without a socket), so that a caller sending a thousand times a second can report a
    // failure at a pace of its own.
    int SendUnlogged(const char* data, int length, int& error);
    // One datagram into buffer, which is zero-filled first. The byte count of a whole datagram
    // (never more than size); 0 when a non-blocking socket has nothing or for an empty
    // datagram; negative after an error, including a datagram longer than size, which is
    // dropped and reported as EMSGSIZE.
    int Receive(char* buffer, int size);

    // The address and port last given to a bind (not asked from the platform).
    bool GetLocalAddress(std::string& address, int& port) const;
    // The sender of the datagram that the last Receive delivered.
    bool GetRemoteAddress(std::string& address, int& port) const;

    bool Close();

    // 0 ready, -2 time up, -1 the wait failed or no socket.
    int WaitReadable(int seconds, int microseconds) const;
    int WaitWritable(int seconds, int microseconds) const;

    bool HasSocket() const { return socket != INVALID_SOCKET_HANDLE; }

private:
    bool bindTo(unsigned short port, in_addr address);
    // The error code of a socket call that just failed: ENOTSOCK when there is no socket.
    int failedCallError() const;
    int waitFor(short events, int seconds, int microseconds) const;
    // Whether a failed receive may be logged now: the first, then at most one a second.
    bool receiveReportDue();

    int socket = INVALID_SOCKET_HANDLE;
    uint32_t receiveTimeout = NO_TIMEOUT;
    uint32_t sendTimeout = NO_TIMEOUT;
    sockaddr_in localAddress{};
    sockaddr_in remoteAddress{};
    bool canGetRemoteAddress = false;
    // What fails a receive comes from the peers (a datagram too long, say): a flood of them
    // must not become a flood of lines written from the thread that polls the socket.
    std::chrono::steady_clock::time_point lastReceiveReport{};
    bool receiveReported = false;
};
