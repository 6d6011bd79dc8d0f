#pragma once
// A worker thread: derive, override threadedFunction and loop on isThreadRunning().
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

class ofThread {
public:
    ofThread();
    // Joins a thread still running. Derived classes must stop and join in their own
    // destructor, before the members that their body uses are gone.
    virtual ~ofThread();
    ofThread(const ofThread&) = delete;
    ofThread& operator=(const ofThread&) = delete;

    void startThread();
    bool isThreadRunning() const;
    // Asks the body to end; wakes a sleep() in progress.
    void stopThread();
    // Waits for the body to return (asking it to stop first unless told otherwise).
    void waitForThread(bool callStopThread = true);
    bool isCurrentThread() const;

    bool lock();
    bool tryLock();
    void unlock();

    // Sleeps, but returns at once when the thread is asked to stop.
    void sleep(long milliseconds);
    void yield();

protected:
    virtual void threadedFunction();

    std::mutex mutex;

private:
    void run();

    std::atomic<bool> threadRunning_{false};
    std::thread thread_;
    std::mutex threadMutex_;        // guards thread_ for start and join
    std::mutex sleepMutex_;         // pairs with stopWake_
    std::condition_variable stopWake_;
};
