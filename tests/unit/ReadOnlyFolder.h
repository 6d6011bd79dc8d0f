#pragma once
// Runs a piece of a test while a folder is read-only, for the paths that must survive a save
// that cannot be written. Permission bits do not stop root, and the tests run as root, so the
// folder is bind-mounted read-only in a private mount namespace of a child process: nothing
// outside that child ever sees the read-only mount.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace readonlyfolder {

namespace detail {
inline void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}
}  // namespace detail

// Forks; in the child `folder` becomes read-only and `body` runs. body returns an empty text
// when all its checks held, otherwise what failed. The result is that text, or nullopt when
// no read-only mount can be made on this machine (the caller then skips). The child is a copy
// of the test process without its other threads: body must not need them.
inline std::optional<std::string> run(const std::filesystem::path& folder,
                                      const std::function<std::string()>& body) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::string("pipe: ") + std::strerror(errno);
    pid_t child = ::fork();
    if (child < 0) return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        ::close(pipeFds[0]);
        const std::string path = folder.string();
        bool mounted = ::unshare(CLONE_NEWNS) == 0 &&
                       ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                       ::mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
                       ::mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        if (!mounted) _exit(77);
        std::string failures = body();
        detail::writeAll(pipeFds[1], failures);
        ::close(pipeFds[1]);
        _exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "the child ended abnormally: " + out;
    return out;
}

}  // namespace readonlyfolder
