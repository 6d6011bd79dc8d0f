#pragma once
// Text, number and time utilities.
#include <cstdint>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string>
#include <vector>

// Microseconds of the steady clock since the program started.
uint64_t ofGetElapsedTimeMicros();
uint64_t ofGetElapsedTimeMillis();
float ofGetElapsedTimef();
void ofSleepMillis(int milliseconds);

// The leading number of a text (blanks skipped, an optional sign); 0 when there is none.
// Independent of the process locale.
int ofToInt(const std::string& text);
int64_t ofToInt64(const std::string& text);
float ofToFloat(const std::string& text);
double ofToDouble(const std::string& text);

// 6 significant digits, as a default stream writes it.
template <class T>
std::string ofToString(const T& value) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}
// Fixed notation with the given number of decimals.
template <class T>
std::string ofToString(const T& value, int precision) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::fixed << std::setprecision(precision) << value;
    return out.str();
}
inline std::string ofToString(const std::string& value) { return value; }
inline std::string ofToString(const char* value) { return value; }

// Pieces between the delimiters, empty ones kept unless asked otherwise.
std::vector<std::string> ofSplitString(const std::string& source, const std::string& delimiter,
                                       bool ignoreEmpty = false, bool trim = false);
std::string ofTrim(const std::string& text);
std::string ofJoinString(const std::vector<std::string>& pieces, const std::string& delimiter);
bool ofIsStringInString(const std::string& haystack, const std::string& needle);

// UTF-8 aware case mapping; invalid UTF-8 is returned unchanged.
std::string ofToUpper(const std::string& text);
std::string ofToLower(const std::string& text);

// The local time in strftime form.
std::string ofGetTimestampString(const std::string& format);

// A float in [0, max) from the C library's generator, reduced to 15 bits as the labels assume.
float ofRandom(float max);
void ofSeedRandom();
void ofSeedRandom(unsigned seed);
