#pragma once
// A network namespace of a test's own, for tests that take addresses away from loopback or
// give it a /32: a thread of its own enters a fresh namespace that has only loopback, so the
// namespace of the test process and of every other test stays as it is. Sockets opened on that
// thread, and on the threads it starts, belong to the fresh namespace. Addresses are set with
// the `ip` program, as scripts/netns.sh does.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace privatenetwork {

// Runs `ip` with each command line in turn (`ip -batch`, one program for all: it takes some
// milliseconds to start) in the calling thread's network namespace; true when all succeeded.
inline bool ip(const std::vector<std::string>& commands) {
    int input[2];
    if (pipe2(input, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    char program[] = "ip";
    char batch[] = "-batch";
    char fromInput[] = "-";
    char* argv[] = {program, batch, fromInput, nullptr};
    pid_t child = 0;
    // The child is made from this thread, so it is in this thread's namespace.
    const int spawned = posix_spawnp(&child, "ip", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    if (spawned != 0) {
        close(input[1]);
        return false;
    }
    std::string text;
    for (const std::string& command : commands) text += command + "\n";
    const bool written = write(input[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(input[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
inline bool ip(const std::string& command) { return ip(std::vector<std::string>{command}); }

// Writes a value under /proc/sys/net of the calling thread's namespace (e.g. "ipv4/igmp_max_memberships").
inline bool setNetSetting(const std::string& name, const std::string& value) {
    std::ofstream file("/proc/sys/net/" + name);
    file << value << '\n';
    file.flush();
    return static_cast<bool>(file);
}

struct Loopback {
    int prefixLength = 8;        // of 127.0.0.1 on lo: 32 leaves the rest of 127.0.0.0/8 to nobody
    bool groupRoute = true;      // 224.0.0.0/4 on lo, from 127.0.0.1
    std::vector<std::string> extra;  // more addresses on lo, each with its own /32
};

// Runs body on a thread of its own in a fresh network namespace with only loopback, up, multicast
// on, set as described. Returns an empty text when body ran, or why the namespace could not be
// made (the caller then skips).
inline std::string run(const Loopback& loopback, const std::function<void()>& body) {
    std::string failure;
    std::thread inside([&] {
        if (unshare(CLONE_NEWNET) != 0) {
            failure = std::string("cannot make a network namespace: ") + std::strerror(errno);
            return;
        }
        // Bringing lo up gives it 127.0.0.1/8.
        std::vector<std::string> commands = {"link set lo up multicast on"};
        if (loopback.prefixLength != 8) {
            commands.push_back("addr add 127.0.0.1/" + std::to_string(loopback.prefixLength) + " dev lo");
            commands.push_back("addr del 127.0.0.1/8 dev lo");
        }
        for (const std::string& address : loopback.extra) commands.push_back("addr add " + address + "/32 dev lo");
        if (loopback.groupRoute) commands.push_back("route add 224.0.0.0/4 dev lo src 127.0.0.1");
        const bool ready = ip(commands);
        if (!ready) {
            failure = "cannot set up loopback in the namespace (is `ip` installed?)";
            return;
        }
        body();
    });
    inside.join();
    return failure;
}

}  // namespace privatenetwork
