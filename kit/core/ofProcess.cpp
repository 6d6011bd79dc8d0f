#include "ofProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

// The child's side of start, from fork to exec. The parent may have other threads, so only
// async-signal-safe calls are made here: everything else was prepared before the fork.
[[noreturn]] void execChild(const char* path, char* const* argv, int errorFd, pid_t parent, bool endsWithParent) {
    if (endsWithParent) {
        // SIGKILL: once the parent is gone nobody is left to follow a refused SIGTERM up.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have ended before the call above took effect.
        if (getppid() != parent) _exit(127);
    }
    // The error pipe goes to descriptor 3 (still closed on exec); all above it are closed.
    if (errorFd != 3) {
        if (dup3(errorFd, 3, O_CLOEXEC) < 0) _exit(127);
        errorFd = 3;
    }
    closefrom(4);
    // A blocked signal would stay blocked in the new program.
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(path, argv, environ);
    int error = errno;
    ssize_t ignored = write(errorFd, &error, sizeof error);
    (void)ignored;
    _exit(127);
}

}  // namespace

ofProcess::~ofProcess() { terminate(); }

int ofProcess::start(const std::string& path, const std::vector<std::string>& arguments) {
    if (pid_ > 0) return EBUSY;
    std::vector<std::string> args;
    args.push_back(path);
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // The child reports a failed exec through this pipe; a successful exec closes it.
    int errorPipe[2];
    if (pipe2(errorPipe, O_CLOEXEC) != 0) return errno;
    const pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) {
        int error = errno;
        close(errorPipe[0]);
        close(errorPipe[1]);
        return error;
    }
    if (pid == 0) execChild(path.c_str(), argv.data(), errorPipe[1], parent, endsWithParent_);

    close(errorPipe[1]);
    int childError = 0;
    ssize_t got;
    do {
        got = read(errorPipe[0], &childError, sizeof childError);
    } while (got < 0 && errno == EINTR);
    close(errorPipe[0]);
    pid_ = pid;
    if (got == static_cast<ssize_t>(sizeof childError)) {
        // The child never ran the program and has ended: reap it.
        reap(true);
        return childError;
    }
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

void ofProcess::wait() { reap(true); }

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
