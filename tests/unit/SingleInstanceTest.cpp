// The guard that keeps a second server from starting beside a running one.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "SingleInstance.h"

namespace {

// A name of the test's own, so a server running in the same namespace is not disturbed.
std::string testName(const char* what) { return std::string("mirva-test.") + what + "." + std::to_string(getpid()); }

TEST(SingleInstanceTest, SecondHolderIsRefusedUntilTheFirstGoes) {
    const std::string name = testName("guard");
    {
        SingleInstance first(name);
        ASSERT_EQ(first.outcome(), SingleInstance::Outcome::Acquired);
        SingleInstance second(name);
        EXPECT_EQ(second.outcome(), SingleInstance::Outcome::Taken);
        // Another name is another guard.
        SingleInstance other(testName("other"));
        EXPECT_EQ(other.outcome(), SingleInstance::Outcome::Acquired);
        // A refused guard holds nothing: the first still does.
        SingleInstance third(name);
        EXPECT_EQ(third.outcome(), SingleInstance::Outcome::Taken);
    }
    SingleInstance after(name);
    EXPECT_EQ(after.outcome(), SingleInstance::Outcome::Acquired) << "released with its holder";
}

// The companion program is started with fork and exec: the name must go with the server, not
// stay with a child that outlives it.
TEST(SingleInstanceTest, AProgramStartedByTheHolderDoesNotKeepIt) {
    const std::string name = testName("exec");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = -1;
    {
        SingleInstance holder(name);
        ASSERT_EQ(holder.outcome(), SingleInstance::Outcome::Acquired);
        child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Replaces itself with a program that outlives the holder and says when it runs.
            dup2(ready[1], 1);
            execl("/bin/sh", "sh", "-c", "echo up; exec sleep 5", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        char line[8] = {};
        ASSERT_GT(read(ready[0], line, sizeof(line)), 0) << "the child did not start";
        close(ready[0]);
    }
    SingleInstance next(name);
    EXPECT_EQ(next.outcome(), SingleInstance::Outcome::Acquired) << "the started program kept the name";
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
