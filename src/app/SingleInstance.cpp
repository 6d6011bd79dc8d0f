#include "SingleInstance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

SingleInstance::SingleInstance(const std::string& name) {
    // Close-on-exec: the companion program and the folder opener must not keep the name
    // after the server has ended. A stream socket that never listens takes nothing in: a
    // local program that writes to the name is refused, and nothing queues up in the server.
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        errorCode = errno;
        return;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A leading NUL makes the name abstract: no file, gone with the last descriptor.
    const size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), size) == 0) {
        result = Outcome::Acquired;
        return;
    }
    errorCode = errno;
    result = errorCode == EADDRINUSE ? Outcome::Taken : Outcome::Unguarded;
    ::close(fd);
    fd = -1;
}

SingleInstance::~SingleInstance() {
    if (fd >= 0) ::close(fd);
}
