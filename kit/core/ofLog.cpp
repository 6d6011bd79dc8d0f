/*
 * Collects each ofLog object's streamed text and hands the finished line to one shared output
 * channel when the object is destroyed. The level check reads an atomic without locking. The
 * channel pointer and every write are under logMutex, so a channel never gets two lines at once.
 * The console channel builds its text with ofFormatLogLine and chooses the output stream by level.
 */
#include "ofLog.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {
std::atomic<ofLogLevel> currentLevel{OF_LOG_NOTICE};
// Guards the channel pointer and keeps whole lines from interleaving.
std::mutex logMutex;
std::shared_ptr<ofBaseLoggerChannel>& channelSlot() {
    static std::shared_ptr<ofBaseLoggerChannel> channel = std::make_shared<ofConsoleLoggerChannel>();
    return channel;
}
}  // namespace

void ofConsoleLoggerChannel::log(ofLogLevel level, const std::string& module, const std::string& message) {
    std::string line = ofFormatLogLine(level, module, message);
    line += '\n';
    // Error and fatal lines go to stderr, all others to stdout, and each line is flushed so it
    // shows as soon as it is logged.
    FILE* out = level >= OF_LOG_ERROR ? stderr : stdout;
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
}

void ofSetLogLevel(ofLogLevel level) { currentLevel = level; }
ofLogLevel ofGetLogLevel() { return currentLevel; }

void ofSetLoggerChannel(std::shared_ptr<ofBaseLoggerChannel> channel) {
    std::lock_guard<std::mutex> lock(logMutex);
    // A null channel puts back a fresh console channel, so the slot never holds null.
    channelSlot() = channel ? channel : std::make_shared<ofConsoleLoggerChannel>();
}

std::shared_ptr<ofBaseLoggerChannel> ofGetLoggerChannel() {
    std::lock_guard<std::mutex> lock(logMutex);
    return channelSlot();
}

// The padded names are all seven characters wide, so messages start in one column.
std::string ofGetLogLevelName(ofLogLevel level, bool pad) {
    switch (level) {
        case OF_LOG_VERBOSE: return "verbose";
        case OF_LOG_NOTICE: return pad ? "notice " : "notice";
        case OF_LOG_WARNING: return "warning";
        case OF_LOG_ERROR: return pad ? " error " : "error";
        case OF_LOG_FATAL_ERROR: return pad ? " fatal " : "fatal";
        case OF_LOG_SILENT: return pad ? "silent " : "silent";
    }
    // A value outside the enum gives an empty name.
    return "";
}

std::string ofFormatLogLine(ofLogLevel level, const std::string& module, const std::string& message) {
    std::string line = "[" + ofGetLogLevelName(level, true) + "] ";
    if (!module.empty()) line += module + ": ";
    line += message;
    return line;
}

ofLog::ofLog() : level_(OF_LOG_NOTICE) {}
ofLog::ofLog(ofLogLevel level) : level_(level) {}
ofLog::ofLog(ofLogLevel level, const std::string& message) : level_(level) { message_ << message; }
// The unnamed bool only tells this overload apart from the (level, message) one.
ofLog::ofLog(ofLogLevel level, const std::string& module, bool) : level_(level), module_(module) {}

ofLog::~ofLog() {
    // Example: with the level at OF_LOG_WARNING, a notice line is dropped here, and a line at
    // OF_LOG_SILENT is never written.
    if (level_ < currentLevel.load() || level_ == OF_LOG_SILENT) return;
    std::lock_guard<std::mutex> lock(logMutex);
    channelSlot()->log(level_, module_, message_.str());
}
