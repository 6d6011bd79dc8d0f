/*
 * Routes the kit's log lines into an in-memory list for as long as one object lives, so tests can
 * check what was logged. Destroying any instance sets the kit's channel to null, which also ends a
 * capture made earlier.
 */
#pragma once
// Collects the kit's log lines for the length of a test.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ofLog.h"

class LogCapture {
public:
    struct Channel : ofBaseLoggerChannel {
        std::mutex linesMutex;
        std::vector<std::string> lines;
        // Appends and the copy taken by lines() lock the same mutex, so a read never sees a
        // half-added line.
        void log(ofLogLevel level, const std::string& module, const std::string& message) override {
            std::lock_guard<std::mutex> lock(linesMutex);
            lines.push_back(ofFormatLogLine(level, module, message));
        }
    };

    LogCapture() : channel_(std::make_shared<Channel>()) { ofSetLoggerChannel(channel_); }
    ~LogCapture() { ofSetLoggerChannel(nullptr); }

    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(channel_->linesMutex);
        return channel_->lines;
    }
    bool contains(const std::string& text) {
        for (const auto& l : lines())
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

private:
    std::shared_ptr<Channel> channel_;
};
