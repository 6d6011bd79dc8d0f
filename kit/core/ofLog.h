#pragma once
// Logging in the kit's format: "[level  ] module: message", one line each.
#include <memory>
#include <sstream>
#include <string>

enum ofLogLevel {
    OF_LOG_VERBOSE,
    OF_LOG_NOTICE,
    OF_LOG_WARNING,
    OF_LOG_ERROR,
    OF_LOG_FATAL_ERROR,
    OF_LOG_SILENT
};

// Where finished lines go; the console channel is the default. Tests install their own.
class ofBaseLoggerChannel {
public:
    virtual ~ofBaseLoggerChannel() = default;
    virtual void log(ofLogLevel level, const std::string& module, const std::string& message) = 0;
};

class ofConsoleLoggerChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override;
};

void ofSetLogLevel(ofLogLevel level);
ofLogLevel ofGetLogLevel();
void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel);
std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel();
// "verbose", "notice ", "warning", " error ", " fatal ".
std::string ofGetLogLevelName(ofLogLevel level, bool pad = true);
// The whole line as the console shows it, without the line end.
std::string ofFormatLogLine(ofLogLevel level, const std::string& module, const std::string& message);

// One log line: collects what is streamed into it and writes it when destroyed.
class ofLog {
public:
    ofLog();
    explicit ofLog(ofLogLevel level);
    ofLog(ofLogLevel level, const std::string& message);
    ~ofLog();
    ofLog(const ofLog&) = delete;
    ofLog& operator=(const ofLog&) = delete;

    template <class T>
    ofLog& operator<<(const T& value) {
        message_ << value;
        return *this;
    }

protected:
    ofLog(ofLogLevel level, const std::string& module, bool);

private:
    ofLogLevel level_;
    std::string module_;
    std::ostringstream message_;
};

#define OF_DECLARE_LOG_CLASS(NAME, LEVEL)                                  \
    class NAME : public ofLog {                                            \
    public:                                                                \
        NAME() : ofLog(LEVEL, std::string(), true) {}                      \
        explicit NAME(const std::string& module) : ofLog(LEVEL, module, true) {} \
    };

OF_DECLARE_LOG_CLASS(ofLogVerbose, OF_LOG_VERBOSE)
OF_DECLARE_LOG_CLASS(ofLogNotice, OF_LOG_NOTICE)
OF_DECLARE_LOG_CLASS(ofLogWarning, OF_LOG_WARNING)
OF_DECLARE_LOG_CLASS(ofLogError, OF_LOG_ERROR)
OF_DECLARE_LOG_CLASS(ofLogFatalError, OF_LOG_FATAL_ERROR)
#undef OF_DECLARE_LOG_CLASS
