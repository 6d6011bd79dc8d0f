/*
 * Runs threadedFunction on a std::thread owned by the object, with an atomic flag that the body
 * polls and stopThread clears. threadMutex_ serialises starting and joining, while sleepMutex_ and
 * stopWake_ let stopThread cut a sleep short.
 */
#include "ofThread.h"

#include <exception>

#include "ofLog.h"

ofThread::ofThread() = default;

ofThread::~ofThread() { waitForThread(true); }

void ofThread::startThread() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    // A body still running makes this a no-op. One that has returned is joined first, because
    // assigning to a joinable std::thread ends the program.
    if (thread_.joinable()) {
        if (threadRunning_) return;
        thread_.join();
    }
    threadRunning_ = true;
    thread_ = std::thread(&ofThread::run, this);
}

bool ofThread::isThreadRunning() const { return threadRunning_; }

void ofThread::stopThread() {
    {
        // Clearing the flag under sleepMutex_ means a sleeper cannot check the flag and then miss
        // the wakeup.
        std::lock_guard<std::mutex> lock(sleepMutex_);
        threadRunning_ = false;
    }
    stopWake_.notify_all();
}

void ofThread::waitForThread(bool callStopThread) {
    if (callStopThread) stopThread();
    std::lock_guard<std::mutex> lock(threadMutex_);
    // A thread joining itself would throw, so a call from inside the body returns without joining.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool ofThread::isCurrentThread() const { return thread_.get_id() == std::this_thread::get_id(); }

bool ofThread::lock() {
    mutex.lock();
    return true;
}

bool ofThread::tryLock() { return mutex.try_lock(); }

void ofThread::unlock() { mutex.unlock(); }

void ofThread::sleep(long milliseconds) {
    std::unique_lock<std::mutex> lock(sleepMutex_);
    // Before startThread or after stopThread the predicate is already true, so this returns at
    // once.
    stopWake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return !threadRunning_; });
}

void ofThread::yield() { std::this_thread::yield(); }

void ofThread::threadedFunction() {}

void ofThread::run() {
    // An exception escaping a std::thread body would end the program, so it is logged here and the
    // thread ends normally.
    try {
        threadedFunction();
    } catch (const std::exception& e) {
        ofLogError("ofThreadErrorLogger::exception") << e.what();
    } catch (...) {
        ofLogError("ofThreadErrorLogger::exception") << "unknown exception";
    }
    threadRunning_ = false;
}
