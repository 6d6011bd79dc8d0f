#pragma once
// One open HID device. Destroying it closes the device. Not safe for concurrent calls:
// HidApiHandle serialises them.
#include <cstddef>
#include <string>

class HidApiDevice {
public:
    virtual ~HidApiDevice() = default;

    // Returns the number of bytes read, 0 when no report came within the wait, -1 on failure.
    virtual int readTimeout(unsigned char* data, size_t length, int milliseconds) = 0;
    // Returns the number of bytes written, -1 on failure.
    virtual int write(const unsigned char* data, size_t length) = 0;
    // The text of the device's last error.
    virtual std::wstring error() = 0;
    // Fills at most maxLength wide characters; 0 on success, -1 on failure.
    virtual int serialNumber(wchar_t* text, size_t maxLength) = 0;
};
