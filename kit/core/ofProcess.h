#pragma once
// A child program started without a shell and ended on request.
#include <string>
#include <sys/types.h>
#include <vector>

class ofProcess {
public:
    ofProcess() = default;
    ~ofProcess();  // ends the child if it still runs
    ofProcess(const ofProcess&) = delete;
    ofProcess& operator=(const ofProcess&) = delete;

    // Starts the program at this path (no PATH search, no shell) with these arguments; the
    // child inherits no descriptor beyond 0, 1 and 2. Returns 0, or the error number.
    //
    // Unless told otherwise, the child is killed when the thread that started it ends
    // (Linux's parent-death signal is tied to the starting thread, not to the process), so
    // a child meant to live as long as the program must be started from the main thread.
    // This holds when the program is killed outright or crashes, when nothing else runs.
    int start(const std::string& path, const std::vector<std::string>& arguments = {});
    // Whether the next start's child dies with its starter (the default). Off for a program
    // that hands over to something meant to outlive us, such as the desktop's opener.
    void setEndsWithParent(bool ends) { endsWithParent_ = ends; }
    bool started() const { return pid_ > 0; }
    // True while the started child has not ended.
    bool isRunning();
    // Asks the child to end, waits up to graceMillis, then kills it; always reaps it.
    // Does nothing when no child was started or it is already reaped.
    void terminate(int graceMillis = 500);
    // Waits until the child ends by itself and reaps it. Does nothing when none runs.
    void wait();
    pid_t pid() const { return pid_; }

private:
    bool reap(bool wait);

    pid_t pid_ = -1;
    bool endsWithParent_ = true;
};
