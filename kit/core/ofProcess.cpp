#include "ofProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

ofProcess::~ofProcess() { terminate(); }

int ofProcess::start(const std::string& path, const std::vector<std::string>& arguments) {
    if (pid_ > 0) return EBUSY;
    std::vector<std::string> args;
    args.push_back(path);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // No socket or file of ours leaks into the child.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return rc;
    pid_ = pid;
    return 0;
}

bool ofProcess::reap(bool wait) {
    if (pid_ <= 0) return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, wait ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r == pid_ || (r < 0 && errno == ECHILD)) {
        pid_ = -1;
        return true;
    }
    return false;
}

bool ofProcess::isRunning() { return pid_ > 0 && !reap(false); }

void ofProcess::terminate(int graceMillis) {
    // Reap first: a child that has ended is never signalled, its pid may be reused.
    if (pid_ <= 0 || reap(false)) return;
    kill(pid_, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMillis);
    while (std::chrono::steady_clock::now() < deadline) {
        if (reap(false)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (reap(false)) return;
    kill(pid_, SIGKILL);
    reap(true);
}
