#pragma once
// The HID library's wide texts (device and error texts) as UTF-8 for the console.
#include <string>

namespace WideText {

// The text as UTF-8, whatever the locale; code points that UTF-8 cannot carry become U+FFFD.
std::string toUtf8(const std::wstring& text);

}  // namespace WideText
