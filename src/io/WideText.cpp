/*
 * Converts wide text to UTF-8 one wchar_t at a time, replacing values above U+10FFFF and
 * surrogates with U+FFFD.
 */
#include "WideText.h"

#include <cstdint>
#include <iterator>

#include <utf8.h>

namespace WideText {

std::string toUtf8(const std::wstring& text) {
    std::string out;
    for (wchar_t c : text) {
        uint32_t cp = static_cast<uint32_t>(c);
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        utf8::append(cp, std::back_inserter(out));
    }
    return out;
}

}  // namespace WideText
