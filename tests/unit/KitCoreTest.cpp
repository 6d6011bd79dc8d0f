/*
 * Tests the kit's core helpers: how log lines are formatted, filtered and routed, and how threads
 * end on an escaping exception or a stop request. It also covers text-to-number conversion, with
 * and without a decimal-comma process locale, number-to-text formatting, splitting, UTF-8
 * upper-casing, timestamps, the clock and seeded random numbers. A LogCapture collects the log
 * lines emitted while it lives, and gtest's stdout/stderr capture checks the console channel.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "CommaLocale.h"
#include "LogCapture.h"
#include "ofLog.h"
#include "ofThread.h"
#include "ofUtils.h"

// The level name is padded to seven characters inside brackets, and an empty module drops the
// "module: " prefix. Under the default level a verbose line is filtered out while notice and error
// lines pass.
TEST(Log, FormatAndLevels) {
    EXPECT_EQ(ofFormatLogLine(OF_LOG_NOTICE, "mod", "hello"), "[notice ] mod: hello");
    EXPECT_EQ(ofFormatLogLine(OF_LOG_ERROR, "", "bad"), "[ error ] bad");
    EXPECT_EQ(ofFormatLogLine(OF_LOG_WARNING, "w", "x"), "[warning] w: x");
    EXPECT_EQ(ofFormatLogLine(OF_LOG_FATAL_ERROR, "f", "x"), "[ fatal ] f: x");
    EXPECT_EQ(ofFormatLogLine(OF_LOG_VERBOSE, "v", "x"), "[verbose] v: x");

    LogCapture capture;
    ofLogVerbose("hidden") << "not shown";
    ofLogNotice("shown") << "value " << 3;
    ofLogError() << "plain";
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"[notice ] shown: value 3", "[ error ] plain"}));
}

// With no LogCapture present, a notice goes to stdout and an error to stderr, each ending in one
// newline.
TEST(Log, ConsoleChannelSendsErrorsToStandardError) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ofLogNotice("m") << "to out";
    ofLogError("m") << "to err";
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "[notice ] m: to out\n");
    EXPECT_EQ(err, "[ error ] m: to err\n");
}

namespace {
class Thrower : public ofThread {
public:
    // Stopping and joining in the destructor keeps the worker from outliving the object it runs
    // on.
    ~Thrower() override { waitForThread(true); }
    void threadedFunction() override { throw std::runtime_error("worker broke"); }
};
class Looper : public ofThread {
public:
    ~Looper() override { waitForThread(true); }
    std::atomic<int> passes{0};
    void threadedFunction() override {
        while (isThreadRunning()) {
            ++passes;
            // StopWakesSleepAndJoins relies on a stop cutting this long sleep short, so the join
            // finishes well within its five-second limit.
            sleep(10000);  // must end at once on stop
        }
    }
};
}  // namespace

TEST(Thread, EscapingExceptionIsLoggedAndEndsThatThread) {
    LogCapture capture;
    Thrower t;
    t.startThread();
    // Passing false joins without asking the thread to stop; the thread ends only because of the
    // exception, which is logged under the ofThreadErrorLogger::exception module.
    t.waitForThread(false);
    EXPECT_FALSE(t.isThreadRunning());
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"[ error ] ofThreadErrorLogger::exception: worker broke"});
}

TEST(Thread, StopWakesSleepAndJoins) {
    Looper l;
    l.startThread();
    while (l.passes == 0) std::this_thread::yield();
    EXPECT_TRUE(l.isThreadRunning());
    auto start = std::chrono::steady_clock::now();
    l.waitForThread(true);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(l.isThreadRunning());
}

TEST(Utils, TextToNumbers) {
    struct Case { const char* text; int asInt; double asDouble; };
    // Leading blanks are skipped and trailing text is ignored. Integer reading stops at the point
    // or the "e", so "1e3" gives 1 as an int but 1000 as a double. A hex prefix is not understood,
    // so " 0x10" reads as 0.
    const Case cases[] = {
        {"42", 42, 42},         {"  -7abc", -7, -7},  {"+12", 12, 12},      {"abc", 0, 0},
        {"", 0, 0},             {"3.75", 3, 3.75},    {"9001:x", 9001, 9001}, {"1e3", 1, 1000},
        {" 0x10", 0, 0},        {"-", 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ofToInt(c.text), c.asInt) << c.text;
        EXPECT_DOUBLE_EQ(ofToDouble(c.text), c.asDouble) << c.text;
    }
    // An int overflow clamps to the int maximum, while a double overflow becomes infinity.
    EXPECT_EQ(ofToInt("99999999999"), std::numeric_limits<int>::max());
    EXPECT_TRUE(std::isinf(ofToDouble("1e999")));
    EXPECT_TRUE(std::isnan(ofToDouble("nan")));
    EXPECT_TRUE(std::isinf(ofToDouble("inf")));
    EXPECT_FLOAT_EQ(ofToFloat("5.6"), 5.6f);
}

// Runs under a process locale with a decimal comma, which strtod and printf follow; without
// one installed it fails rather than pass in "C".
TEST(Utils, TextToNumbersIgnoresProcessLocale) {
    // The comma locale stays installed for this scope. "5,6" reads as 5 because the comma ends the
    // number.
    const CommaLocale comma;
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {{"2.5", 2.5}, {" -0.125x", -0.125}, {"1e3", 1000}, {"5,6", 5}, {"1.5e-3", 0.0015}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(ofToDouble(c.text), c.value) << c.text;
    // Past the range of a double: infinite or zero, with the point read as one.
    EXPECT_EQ(ofToDouble("2.5e999"), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ofToDouble("-2.5e999"), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(ofToDouble("2.5e-999"), 0.0);
    EXPECT_FLOAT_EQ(ofToFloat("5.6"), 5.6f);
    EXPECT_EQ(ofToInt("3.75"), 3);
    EXPECT_EQ(ofToString(2.5), "2.5");
    // Nine digits after the point expose the float's binary error once 0.1f is widened.
    EXPECT_EQ(ofToString(0.1f, 9), "0.100000001");
}

// With no precision, six significant digits are used, trailing zeros dropped, and exponent form
// used past that. With a precision, that many digits are fixed after the point, so 999.7f with 0
// rounds up to "1000".
TEST(Utils, NumbersToText) {
    EXPECT_EQ(ofToString(1.4f), "1.4");
    EXPECT_EQ(ofToString(100.0f), "100");
    EXPECT_EQ(ofToString(1234567.0f), "1.23457e+06");
    EXPECT_EQ(ofToString(0.000123456789), "0.000123457");
    EXPECT_EQ(ofToString(3.14159, 2), "3.14");
    EXPECT_EQ(ofToString(999.7f, 0), "1000");
    EXPECT_EQ(ofToString(0.2f, 0), "0");
    EXPECT_EQ(ofToString(2.0, 9), "2.000000000");
}

TEST(Utils, SplitKeepsEmptyPieces) {
    EXPECT_EQ(ofSplitString("127.0.0.1:9000", ":"), (std::vector<std::string>{"127.0.0.1", "9000"}));
    // Adjacent or trailing delimiters give empty pieces, and an empty input gives one empty piece.
    // The third argument drops empty pieces; the fourth trims each piece.
    EXPECT_EQ(ofSplitString("a::b:", ":"), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(ofSplitString("", ":"), std::vector<std::string>{""});
    EXPECT_EQ(ofSplitString("IP:PORT:1", ":").size(), 3u);
    EXPECT_EQ(ofSplitString("a::b", ":", true), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ofSplitString(" a , b ", ",", false, true), (std::vector<std::string>{"a", "b"}));
}

TEST(Utils, Utf8UpperCase) {
    EXPECT_EQ(ofToUpper("encoders"), "ENCODERS");
    // Accented letters are upper-cased, while ß is left as it is. Invalid UTF-8 is returned
    // unchanged.
    EXPECT_EQ(ofToUpper("caméra ß"), "CAMÉRA ß");
    EXPECT_EQ(ofToUpper("straße äöü"), "STRAßE ÄÖÜ");
    std::string invalid = "a\xff" "b";
    EXPECT_EQ(ofToUpper(invalid), invalid);
}

TEST(Utils, TimestampAndClock) {
    std::string stamp = ofGetTimestampString("%FT%TZ");
    // "%FT%TZ" yields 20 characters, with the date part ending before the 'T' at index 10.
    EXPECT_EQ(stamp.size(), 20u);
    EXPECT_EQ(stamp[10], 'T');
    EXPECT_EQ(stamp.back(), 'Z');
    uint64_t a = ofGetElapsedTimeMicros();
    ofSleepMillis(2);
    EXPECT_GE(ofGetElapsedTimeMicros() - a, 2000u);
}

// The fixed seed makes any failing draw repeat; all 20000 draws must fall in [0, 1000).
TEST(Utils, RandomStaysInFifteenBitRange) {
    ofSeedRandom(1234);
    for (int i = 0; i < 20000; ++i) {
        float x = ofRandom(1000);
        ASSERT_GE(x, 0.0f);
        ASSERT_LT(x, 1000.0f);
    }
}
