// The kit's child processes: started without a shell, no descriptor leaked, exec errors
// reported, reaped, and killed when their starter dies unless told otherwise.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ofProcess.h"

namespace fs = std::filesystem;

namespace {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/kit-process-XXXXXX";
        root = mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    fs::path root;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Waits, up to limit, for the child to end and reaps it; its status, or -1 when it still runs.
int waitForChild(pid_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        int status = 0;
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// True when the pid is gone: ended and reaped, not a zombie.
bool processGone(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

// While it lives, orphans of our children become our children, so a test can reap them and
// see how they ended.
class Subreaper {
public:
    Subreaper() { ok = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0; }
    ~Subreaper() { prctl(PR_SET_CHILD_SUBREAPER, 0); }
    bool ok;
};

}  // namespace

TEST(Process, ChildDiesWithItsStarterUnlessToldOtherwise) {
    Subreaper subreaper;
    ASSERT_TRUE(subreaper.ok);
    for (bool endsWithParent : {true, false}) {
        SCOPED_TRACE(endsWithParent ? "ends with parent" : "outlives parent");
        int pidPipe[2];
        ASSERT_EQ(pipe(pidPipe), 0);
        // A starter of its own, so that it can be killed outright without taking the test.
        pid_t starter = fork();
        ASSERT_GE(starter, 0);
        if (starter == 0) {
            close(pidPipe[0]);
            ofProcess child;
            child.setEndsWithParent(endsWithParent);
            pid_t pid = child.start("/bin/sleep", {"30"}) == 0 ? child.pid() : -1;
            if (write(pidPipe[1], &pid, sizeof pid) != sizeof pid) _exit(1);
            for (;;) pause();
        }
        close(pidPipe[1]);
        pid_t grandchild = -1;
        ASSERT_EQ(read(pidPipe[0], &grandchild, sizeof grandchild), static_cast<ssize_t>(sizeof grandchild));
        close(pidPipe[0]);
        ASSERT_GT(grandchild, 0);

        kill(starter, SIGKILL);
        ASSERT_EQ(waitForChild(starter, std::chrono::seconds(5)) & 0x7f, SIGKILL);
        int status = waitForChild(grandchild, std::chrono::seconds(1));
        if (endsWithParent) {
            ASSERT_NE(status, -1) << "the child outlived its killed starter by a second";
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGKILL);
        } else {
            EXPECT_EQ(status, -1) << "the child ended with its starter";
        }
        if (status == -1) {
            kill(grandchild, SIGKILL);
            waitForChild(grandchild, std::chrono::seconds(5));
        }
    }
}

TEST(Process, OnlyTheStandardDescriptorsAreInherited) {
    TempFolder dir;
    // Descriptors open without close-on-exec, as a careless library leaves them.
    int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    int high = dup2(leaked, 200);
    ASSERT_EQ(high, 200);

    fs::path out = dir.root / "fds.txt";
    const std::string script =
        "import os, sys\n"
        "fds = [int(f) for f in os.listdir('/proc/self/fd')]\n"
        "fds = [f for f in fds if os.path.exists('/proc/self/fd/%d' % f)]\n"
        "open(sys.argv[1], 'w').write(' '.join(str(f) for f in sorted(fds)))\n";
    ofProcess child;
    ASSERT_EQ(child.start("/usr/bin/python3", {"-c", script, out.string()}), 0);
    child.wait();
    close(leaked);
    close(high);
    // Python's own listing holds one more descriptor while it runs; only the standard three stay.
    EXPECT_EQ(readFile(out), "0 1 2");
}

TEST(Process, AProgramThatCannotRunGivesItsErrorNumber) {
    TempFolder dir;
    fs::path plain = dir.root / "plain";
    std::ofstream(plain) << "#!/bin/sh\n";
    chmod(plain.c_str(), 0644);
    struct Case {
        fs::path path;
        int error;
    };
    const Case cases[] = {
        {dir.root / "missing", ENOENT},
        {plain, EACCES},     // not executable
        {dir.root, EACCES},  // a folder
        {"sleep", ENOENT},   // no search of PATH
    };
    for (const Case& c : cases) {
        ofProcess child;
        EXPECT_EQ(child.start(c.path.string(), {"1"}), c.error) << c.path;
        EXPECT_FALSE(child.started()) << c.path;
    }
}

TEST(Process, ArgumentsArriveAsGivenAndWaitReaps) {
    TempFolder dir;
    fs::path out = dir.root / "argv.txt";
    const std::vector<std::string> arguments = {"-c", "printf '%s\\n' \"$@\" > \"$0\"", out.string(),
                                                "two words", "$(touch pwned)", "", ";|&"};
    ofProcess child;
    ASSERT_EQ(child.start("/bin/sh", arguments), 0);
    pid_t pid = child.pid();
    child.wait();
    EXPECT_FALSE(child.started());
    EXPECT_TRUE(processGone(pid));
    EXPECT_EQ(readFile(out), "two words\n$(touch pwned)\n\n;|&\n");
    child.terminate();  // reaped already: signals nothing
}
