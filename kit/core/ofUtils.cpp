/*
 * Time, number parsing, string, case mapping and random helpers. Elapsed times count on the steady
 * clock from this file's static start time, so changes to the wall clock do not affect them.
 * Number parsing uses std::from_chars, which ignores the locale, after numberStart skips blanks
 * and a plus sign. Case mapping walks UTF-8 one code point at a time with its own C.UTF-8 locale.
 */
#include "ofUtils.h"

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cwctype>
#include <limits>
#include <locale.h>
#include <locale>
#include <sstream>
#include <thread>

#include <utf8.h>

namespace {
const auto startTime = std::chrono::steady_clock::now();

// Skips blanks and returns the start of the number's text, with a '+' sign dropped.
const char* numberStart(const std::string& text, const char*& end) {
    const char* p = text.data();
    end = p + text.size();
    while (p < end && std::isspace(static_cast<unsigned char>(*p))) ++p;
    // from_chars rejects a leading '+', so it is skipped, but "+-5" keeps it and parses as 0.
    // Example: "  +42" gives 42.
    if (p < end && *p == '+' && p + 1 < end && *(p + 1) != '-') ++p;
    return p;
}

template <class Int>
Int toInteger(const std::string& text) {
    const char* end;
    const char* p = numberStart(text, end);
    Int value = 0;
    auto result = std::from_chars(p, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Overflow clamps by sign, so "-99999999999" read as int gives the int minimum.
        return (p < end && *p == '-') ? std::numeric_limits<Int>::min() : std::numeric_limits<Int>::max();
    }
    // Text with no digits gives 0. Text after the digits is ignored, so "12abc" gives 12.
    if (result.ec != std::errc()) return 0;
    return value;
}
}  // namespace

uint64_t ofGetElapsedTimeMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - startTime).count();
}

uint64_t ofGetElapsedTimeMillis() { return ofGetElapsedTimeMicros() / 1000; }

float ofGetElapsedTimef() { return ofGetElapsedTimeMicros() / 1000000.0f; }

void ofSleepMillis(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

int ofToInt(const std::string& text) { return toInteger<int>(text); }

int64_t ofToInt64(const std::string& text) { return toInteger<int64_t>(text); }

double ofToDouble(const std::string& text) {
    const char* end;
    const char* p = numberStart(text, end);
    double value = 0;
    auto result = std::from_chars(p, end, value);
    if (result.ec == std::errc::result_out_of_range) {
        // Too large reads as infinite, too small as zero (or the nearest denormal). A stream in
        // the classic locale reads the point as one under any process locale, and gives the
        // largest double with failbit for a number beyond it.
        std::istringstream in(std::string(p, result.ptr));
        in.imbue(std::locale::classic());
        in >> value;
        // Example: "-1e999" leaves the negative largest double with failbit set, and copysign
        // turns that into negative infinity.
        return in.fail() ? std::copysign(std::numeric_limits<double>::infinity(), value) : value;
    }
    if (result.ec != std::errc()) return 0;
    return value;
}

float ofToFloat(const std::string& text) { return static_cast<float>(ofToDouble(text)); }

std::vector<std::string> ofSplitString(const std::string& source, const std::string& delimiter, bool ignoreEmpty,
                                       bool trim) {
    std::vector<std::string> result;
    // An empty delimiter would never advance, so the whole source is the one piece.
    if (delimiter.empty()) {
        result.push_back(trim ? ofTrim(source) : source);
        return result;
    }
    size_t begin = 0;
    while (true) {
        size_t at = source.find(delimiter, begin);
        std::string piece = source.substr(begin, at == std::string::npos ? std::string::npos : at - begin);
        if (trim) piece = ofTrim(piece);
        // Trimming comes first, so a blank piece also counts as empty. Example: "a, ,b" split on
        // "," with both flags gives {a, b}. An empty source gives one empty piece unless
        // ignoreEmpty is set.
        if (!(ignoreEmpty && piece.empty())) result.push_back(piece);
        if (at == std::string::npos) break;
        begin = at + delimiter.size();
    }
    return result;
}

std::string ofTrim(const std::string& text) {
    // Bytes are cast to unsigned char because isspace on a negative value is undefined.
    size_t b = 0, e = text.size();
    while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
    return text.substr(b, e - b);
}

std::string ofJoinString(const std::vector<std::string>& pieces, const std::string& delimiter) {
    std::string out;
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += delimiter;
        out += pieces[i];
    }
    return out;
}

bool ofIsStringInString(const std::string& haystack, const std::string& needle) {
    return haystack.find(needle) != std::string::npos;
}

namespace {
template <class F>
std::string mapCase(const std::string& text, F map) {
    // Invalid UTF-8 comes back unchanged. Each code point maps to exactly one, so mappings that
    // need several characters are not made.
    if (!utf8::is_valid(text.begin(), text.end())) return text;
    std::string out;
    out.reserve(text.size());
    auto it = text.begin();
    while (it != text.end()) {
        uint32_t cp = utf8::next(it, text.end());
        utf8::append(static_cast<uint32_t>(map(static_cast<wint_t>(cp))), std::back_inserter(out));
    }
    return out;
}

// towupper needs a UTF-8 aware C locale; set one up once for the case mapping only.
struct CaseLocale {
    locale_t loc;
    // newlocale gives 0 when C.UTF-8 is unavailable, and the mappers then fall back to towupper
    // and towlower under the process locale. The locale is made once and kept for the life of the
    // program.
    CaseLocale() : loc(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
};
const CaseLocale& caseLocale() {
    static CaseLocale l;
    return l;
}
}  // namespace

std::string ofToUpper(const std::string& text) {
    locale_t loc = caseLocale().loc;
    return mapCase(text, [loc](wint_t c) { return loc ? towupper_l(c, loc) : std::towupper(c); });
}

std::string ofToLower(const std::string& text) {
    locale_t loc = caseLocale().loc;
    return mapCase(text, [loc](wint_t c) { return loc ? towlower_l(c, loc) : std::towlower(c); });
}

std::string ofGetTimestampString(const std::string& format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[256];
    // strftime returns 0 when the result does not fit in 256 bytes, which gives an empty string.
    size_t n = std::strftime(buffer, sizeof buffer, format.c_str(), &local);
    return std::string(buffer, n);
}

float ofRandom(float max) {
    // 15 bits, as the C library of the original platform gives.
    int r = std::rand() % 32768;
    float x = static_cast<float>(r) * max;
    x = x / 32767.0f;
    // r = 32767 would give exactly max, and scaling by 1 - epsilon keeps positive results below
    // it. Example: for max 10, r = 0 gives 0 and r = 32767 gives just under 10.
    x = x * (1.0f - std::numeric_limits<float>::epsilon());
    return x;
}

// Seeding from the time in seconds gives the same sequence to two calls made within one second.
void ofSeedRandom() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

void ofSeedRandom(unsigned seed) { std::srand(seed); }
