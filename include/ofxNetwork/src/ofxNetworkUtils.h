#pragma once
// Socket error reporting and IPv4 address helpers shared by the UDP wrapper and its users.
#include <netinet/in.h>

#include <string>

// The calling thread's last socket error code (errno).
int getLastNetworkError();

// Writes at most one log entry for a socket error code. line is the source line of the
// reporting statement. Errors of the table go out at level error under "ofxNetwork", unknown
// codes at verbose; no error, EINTR, EWOULDBLOCK/EAGAIN, EINPROGRESS and EALREADY are silent.
void logNetworkError(int code, int line);

// The explanation logged for a code of the table (beginning with a blank), or empty for a
// silent or unknown code.
std::string networkErrorText(int code);

// Dotted IPv4 text to an address without any name lookup; accepts the classic forms of the
// dotted-address conversion ("a.b.c.d", "a.b.c", "a.b", "a"). False when the text is rejected.
bool parseDottedIPv4(const char* text, in_addr& address);

// A dotted IPv4 text (strict "a.b.c.d", no lookup) or a host name (system resolver, IPv4
// only) to the first address found. Blocks for as long as the resolver takes; senders that
// must not stall resolve host names away from their send path and cache the result.
bool resolveIPv4Host(const char* host, in_addr& address);

// An IPv4 socket address of the given address and port (host byte order).
sockaddr_in makeIPv4SocketAddress(in_addr address, unsigned short port);
