#pragma once
// One run of the real program: a folder of its own holding a copy of the program, its data
// folder and a "settings.xml" written for the run (and, when asked, a companion stand-in),
// the program started there under the harness's X display, its window found, its CPU time
// and resident memory read from /proc, and its end through Escape.
#include <sys/types.h>

#include <string>
#include <vector>

struct ServerSettings {
    int rate = 1000;
    double delaySeconds = 0;
    int cameras = 8;
    std::vector<unsigned short> mirva2Ports;
    std::vector<unsigned short> oscPorts;
};

class ServerRun {
public:
    // program: the built MirvaServer with its "data" folder beside it.
    ServerRun(std::string program, std::string workRoot, std::string name);
    ~ServerRun();
    ServerRun(const ServerRun&) = delete;
    ServerRun& operator=(const ServerRun&) = delete;

    // Installs an executable script as the companion program that the server starts.
    void installCompanion(const std::string& scriptText);
    bool start(const ServerSettings& settings);
    // Waits until the window is mapped; false (with why()) when it is not within the limit.
    bool waitForWindow(double seconds);
    bool windowViewable() const;
    bool alive();
    // A click at a point of the window's client area.
    void click(int x, int y) const;
    // Escape to the window; then waits for the end. True when it ended with code 0 and
    // wrote the line "exit".
    bool quit(double seconds);

    double cpuSeconds() const;  // user + system time of the whole process so far
    long residentKb() const;    // VmRSS
    pid_t pid() const { return child; }
    const std::string& why() const { return reason; }
    const std::string& folder() const { return work; }
    int exitCode() const { return code; }
    bool saidExit() const { return wroteExit; }
    // The last lines the program wrote to standard error, for a failure's report: a program
    // that ends early says why there (a display it could not open, say).
    std::vector<std::string> errorTail(size_t lines) const;

private:
    std::string program;
    std::string work;
    std::string window;
    std::string reason;
    pid_t child = -1;
    int code = -1;
    bool wroteExit = false;
};

// A command's standard output, run through the shell.
std::string commandOutput(const std::string& command);
std::string shellQuote(const std::string& text);
