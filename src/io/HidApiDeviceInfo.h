#pragma once
// One entry of a HID enumeration: what the enumerator needs to open and report a device.
#include <string>

struct HidApiDeviceInfo {
    std::string path;
    unsigned short usagePage = 0;
};
