/*
 * Prepares a work folder of its own for each run, holding a copy of the program, its data folder
 * and a generated settings.xml, then forks and execs the program there with standard input from
 * /dev/null and standard output and error sent to files. The window is handled through X
 * command-line tools run by commandOutput: waitForWindow finds the window by its title, and click
 * and quit send input to that window id. alive() reaps the child without blocking and records its
 * exit code, setting child to -1, so quit, cpuSeconds and residentKb then treat the program as
 * gone. The destructor kills and reaps a child still running and deletes only the program copy, so
 * stdout.txt and stderr.txt remain for a report.
 */
#include "ServerRun.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// start copies every entry of this list into the child's environment before forking.
extern char** environ;

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const kTitle = "Mirva Server 2.6.1";

// Steady-clock seconds, so a change of the wall clock cannot stretch or cut the deadlines of
// waitForWindow and quit.
double now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string settingsText(const ServerSettings& s) {
    std::ostringstream out;
    char delay[64];
    std::snprintf(delay, sizeof(delay), "%.9f", s.delaySeconds);
    out << "<settings>\n    <outputrate>" << s.rate << "</outputrate>\n    <delayms>" << delay
        << "</delayms>\n    <ipAddress>127.0.0.1</ipAddress>\n</settings>\n<mirva2>\n";
    for (unsigned short port : s.mirva2Ports) out << "    <node>\n        <ip>127.0.0.1:" << port << "</ip>\n    </node>\n";
    out << "</mirva2>\n<osc>\n";
    for (unsigned short port : s.oscPorts) out << "    <node>\n        <ip>127.0.0.1:" << port << "</ip>\n    </node>\n";
    out << "</osc>\n<cameras>\n";
    for (int c = 1; c <= s.cameras; ++c)
        out << "    <camera>\n        <name>Camera " << c
            << "</name>\n        <focus>0</focus>\n        <iris>0</iris>\n        <zoom>0</zoom>\n    </camera>\n";
    out << "</cameras>\n<encoders>\n    <encoder>\n        <name>None</name>\n        <map>0</map>\n    </encoder>\n"
           "</encoders>\n";
    return out.str();
}

}  // namespace

// Wraps the text in single quotes and turns each embedded quote into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s', which the shell reads back as the same word.
std::string shellQuote(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Reads everything the command writes, 4 KiB at a time, until end of file. The exit status from
// pclose is discarded, and a failed popen gives an empty string.
std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

// Any folder left under the same name is removed first, with errors ignored. The copies use the
// throwing overloads, so a missing program or data folder raises an exception here. Removing the
// copied settings.xml means the run can only see the file that start writes.
ServerRun::ServerRun(std::string program, std::string workRoot, std::string name) : program(std::move(program)) {
    work = (fs::path(workRoot) / name).string();
    std::error_code ec;
    fs::remove_all(work, ec);
    fs::create_directories(work);
    fs::copy_file(this->program, fs::path(work) / "MirvaServer");
    fs::copy(fs::path(this->program).parent_path() / "data", fs::path(work) / "data", fs::copy_options::recursive);
    fs::remove(fs::path(work) / "data" / "settings.xml", ec);
}

// A child that alive() has not reaped yet is killed with SIGKILL and waited for, so no zombie or
// running server outlives the object.
ServerRun::~ServerRun() {
    if (child > 0) {
        ::kill(child, SIGKILL);
        int status;
        waitpid(child, &status, 0);
    }
    std::error_code ec;
    fs::remove(fs::path(work) / "MirvaServer", ec);
}

// The script goes to a fixed path inside the work folder. The owner gets rwx and group and others
// r-x, so the server can execute it like a program.
void ServerRun::installCompanion(const std::string& scriptText) {
    fs::path dir = fs::path(work) / "ridovoraredovera-win32-x64";
    fs::create_directories(dir);
    fs::path exe = dir / "ridovoraredovera.exe";
    std::ofstream(exe) << scriptText;
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                             fs::perms::others_read | fs::perms::others_exec);
}

// settings.xml is written before forking, so the child finds it at the moment it starts. The
// environment strings and the pointer array are built in the parent. After fork the child only
// calls chdir, open, dup2, closefrom and execve.
bool ServerRun::start(const ServerSettings& settings) {
    std::ofstream(fs::path(work) / "data" / "settings.xml") << settingsText(settings);
    std::string exe = (fs::path(work) / "MirvaServer").string();
    std::string out = (fs::path(work) / "stdout.txt").string();
    std::string err = (fs::path(work) / "stderr.txt").string();
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) envText.push_back(*e);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    child = fork();
    if (child < 0) {
        reason = "fork failed";
        return false;
    }
    // A failed setup exits with 126 and a failed execve with 127. alive() later reports either as
    // the exit code.
    if (child == 0) {
        if (chdir(work.c_str()) != 0) _exit(126);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int in = ::open("/dev/null", O_RDONLY);
        if (o < 0 || e < 0 || in < 0) _exit(126);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // Closes every descriptor above standard error, so the harness's receiver sockets and
        // pipes do not leak into the server.
        closefrom(3);
        char* argv[] = {&exe[0], nullptr};
        execve(exe.c_str(), argv, envp.data());
        _exit(127);
    }
    return true;
}

// The code is the exit status, or 128 plus the signal number, so a SIGKILL gives 137. Once the
// child is reaped, child becomes -1 and every later call returns false.
bool ServerRun::alive() {
    if (child <= 0) return false;
    int status;
    pid_t r = waitpid(child, &status, WNOHANG);
    if (r == child) {
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        child = -1;
        return false;
    }
    return true;
}

bool ServerRun::windowViewable() const {
    if (window.empty()) return false;
    // Viewable means the window is mapped and all of its ancestors are mapped as well.
    std::string info = commandOutput("xwininfo -id " + window + " 2>/dev/null");
    return info.find("Map State: IsViewable") != std::string::npos;
}

// Polls every 100 ms. A child that ends during the wait fails at once, with its exit code in the
// reason.
bool ServerRun::waitForWindow(double seconds) {
    double deadline = now() + seconds;
    while (now() < deadline) {
        if (!alive()) {
            reason = "the program ended before its window showed (exit code " + std::to_string(code) + ")";
            return false;
        }
        // The search runs only until an id is found. After that, only the map state is polled
        // again.
        if (window.empty()) {
            // The title is matched as an anchored regular expression, and only the first id found
            // is kept. The loop below strips the trailing newline so the id can be appended to
            // later commands.
            std::string found = commandOutput("xdotool search --name '^Mirva Server 2\\.6\\.1$' 2>/dev/null | head -n 1");
            while (!found.empty() && (found.back() == '\n' || found.back() == ' ')) found.pop_back();
            window = found;
        }
        if (windowViewable()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    reason = std::string("no window \"") + kTitle + "\" shown within " + std::to_string(static_cast<int>(seconds)) + " s";
    return false;
}

void ServerRun::click(int x, int y) const {
    if (window.empty()) return;
    commandOutput("xdotool mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                  " click 1 2>/dev/null");
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// Focuses the window, waits 0.3 s and sends Escape, then polls alive() every 20 ms until the
// deadline. Success needs both exit code 0 and a line in stdout.txt that is exactly "exit".
bool ServerRun::quit(double seconds) {
    if (child <= 0) {
        reason = "the program was not running at the end";
        return false;
    }
    commandOutput("xdotool windowfocus " + window + " 2>/dev/null; sleep 0.3; xdotool key Escape 2>/dev/null");
    double deadline = now() + seconds;
    while (alive() && now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (alive()) {
        reason = "the program did not end within " + std::to_string(static_cast<int>(seconds)) + " s of Escape";
        return false;
    }
    std::ifstream out(fs::path(work) / "stdout.txt");
    std::string line;
    while (std::getline(out, line))
        if (line == "exit") wroteExit = true;
    if (code != 0 || !wroteExit) {
        reason = "ended with code " + std::to_string(code) + (wroteExit ? "" : ", no line \"exit\"");
        return false;
    }
    return true;
}

// Keeps a sliding window by dropping the oldest line once more than lines are held. With lines set
// to 0 the result is empty.
std::vector<std::string> ServerRun::errorTail(size_t lines) const {
    std::ifstream in(fs::path(work) / "stderr.txt");
    std::vector<std::string> tail;
    std::string line;
    while (std::getline(in, line)) {
        tail.push_back(line);
        if (tail.size() > lines) tail.erase(tail.begin());
    }
    return tail;
}

// Returns 0 when the child is not running or its stat file cannot be read.
double ServerRun::cpuSeconds() const {
    if (child <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(child) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    // Parsing starts after the last ')', because the command name in parentheses may itself
    // contain spaces or parentheses. Skipping ") " leaves the state field, which is field 3,
    // first.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    // Fields from the state (3rd) on; utime and stime are the 14th and 15th.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    // utime and stime are in clock ticks. At 100 ticks per second, 180 plus 70 ticks give 2.5 s.
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long ServerRun::residentKb() const {
    if (child <= 0) return 0;
    std::ifstream in("/proc/" + std::to_string(child) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}
