// Opening a folder in the file browser: a fake xdg-open first on PATH records what it was
// given; without an opener the call fails with one log line and nothing runs.
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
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

#include "LogCapture.h"
#include "ofOpenFolder.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

template <class Done>
bool waitUntil(Done done, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// A folder with fake openers in it and PATH pointed where a test says; both go afterwards.
class OpenFolder : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kit-open-folder-XXXXXX";
        root = mkdtemp(pattern);
        const char* path = getenv("PATH");
        hadPath = path != nullptr;
        if (path) previousPath = path;
        previousDir = fs::current_path();
    }
    void TearDown() override {
        fs::current_path(previousDir);
        if (hadPath)
            setenv("PATH", previousPath.c_str(), 1);
        else
            unsetenv("PATH");
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // An xdg-open in folder that writes its pid, its argument count and its arguments, one a
    // line, beside itself, and then takes a second as a real opener may.
    fs::path fakeOpener(const fs::path& folder, fs::perms mode = fs::perms(0755)) {
        fs::create_directories(folder);
        fs::path program = folder / "xdg-open";
        std::ofstream(program) << "#!/bin/sh\n"
                                  "here=$(dirname \"$0\")\n"
                                  "printf '%s\\n' \"$$\" \"$#\" \"$@\" > \"$here/argv.tmp\"\n"
                                  "mv \"$here/argv.tmp\" \"$here/argv.txt\"\n"
                                  "sleep 1\n";
        fs::permissions(program, mode);
        return folder / "argv.txt";
    }

    fs::path root;
    bool hadPath = false;
    std::string previousPath;
    fs::path previousDir;
};

}  // namespace

TEST_F(OpenFolder, TheFirstOpenerOnPathGetsTheFolderAsItsOneArgument) {
    fs::path record = fakeOpener(root / "bin");
    fs::path later = fakeOpener(root / "later");
    fs::create_directories(root / "empty");
    setenv("PATH", ((root / "empty").string() + ":" + (root / "bin").string() + ":" + (root / "later").string() +
                    ":/usr/bin:/bin").c_str(), 1);
    // Blanks, quotes and shell syntax in the path reach the opener as they are.
    fs::path folder = root / "data" / "lens maps; $(touch pwned) 'x' \"y\"";
    fs::create_directories(folder);

    LogCapture log;
    Clock::time_point start = Clock::now();
    EXPECT_TRUE(ofOpenFolder(folder.string()));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "waited for the opener";
    EXPECT_TRUE(log.lines().empty());

    ASSERT_TRUE(waitUntil([&] { return fs::exists(record); }, std::chrono::seconds(5)));
    std::istringstream lines(readFile(record));
    pid_t pid = 0;
    std::string count, argument;
    lines >> pid >> count;
    lines.ignore();
    std::getline(lines, argument);
    EXPECT_EQ(count, "1");
    EXPECT_EQ(argument, folder.string());
    EXPECT_FALSE(fs::exists(later));
    EXPECT_FALSE(fs::exists(root / "pwned"));
    EXPECT_FALSE(fs::exists(previousDir / "pwned"));
    // Once it has ended the waiter reaps it: no zombie is left.
    EXPECT_TRUE(waitUntil([&] { return kill(pid, 0) == -1 && errno == ESRCH; }, std::chrono::seconds(5)));
}

TEST_F(OpenFolder, WithoutAnOpenerItFailsWithOneLineAndRunsNothing) {
    fs::create_directories(root / "empty");
    fs::path folder = root / "lensmaps";
    fs::create_directories(folder);
    std::ofstream(root / "file.txt") << "x";
    // An opener that only relative PATH entries find, one that may not be run, and one
    // that the system cannot run.
    fs::path relativeRecord = fakeOpener(root / "rel");
    fs::path plainRecord = fakeOpener(root / "plain", fs::perms(0644));
    fs::create_directories(root / "broken");
    std::ofstream(root / "broken" / "xdg-open") << "not a program\n";
    fs::permissions(root / "broken" / "xdg-open", fs::perms(0755));
    fs::current_path(root / "rel");

    struct Case {
        std::string path;
        std::string folderPath;
        std::string says;
    };
    const std::string empty = (root / "empty").string();
    const Case cases[] = {
        {empty, folder.string(), "no xdg-open found on PATH"},
        {"", folder.string(), "no xdg-open found on PATH"},
        {".:" + empty, folder.string(), "no xdg-open found on PATH"},
        {"../rel:" + empty, folder.string(), "no xdg-open found on PATH"},
        {":" + empty, folder.string(), "no xdg-open found on PATH"},  // an empty entry: the working folder
        {(root / "plain").string(), folder.string(), "no xdg-open found on PATH"},
        {(root / "broken").string(), folder.string(), "xdg-open: Exec format error"},
        {"/usr/bin:/bin", "lensmaps", "not an absolute path"},
        {"/usr/bin:/bin", "", "not an absolute path"},
        {"/usr/bin:/bin", (root / "missing").string(), "no such folder"},
        {"/usr/bin:/bin", (root / "file.txt").string(), "no such folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("PATH=" + c.path + " folder=" + c.folderPath);
        setenv("PATH", c.path.c_str(), 1);
        LogCapture log;
        std::string errorText;
        EXPECT_FALSE(ofOpenFolder(c.folderPath, &errorText));
        std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(errorText.find(c.says), std::string::npos) << errorText;
        EXPECT_EQ(lines[0], "[ error ] ofOpenFolder: " + errorText);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(relativeRecord));
    EXPECT_FALSE(fs::exists(plainRecord));
}
