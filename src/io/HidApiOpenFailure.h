#pragma once
// Why the HID library could not open a path, as it says it.
#include <string>

struct HidApiOpenFailure {
    std::wstring text;     // the library's own text; empty when it gives none
    int errorNumber = 0;   // errno as the failed open left it; 0 when not known
};
