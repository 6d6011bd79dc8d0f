#include "HidApiSystemDevice.h"

#include <hidapi.h>

HidApiSystemDevice::HidApiSystemDevice(hid_device* device) : device_(device) {}

HidApiSystemDevice::~HidApiSystemDevice() { hid_close(device_); }

int HidApiSystemDevice::readTimeout(unsigned char* data, size_t length, int milliseconds) {
    return hid_read_timeout(device_, data, length, milliseconds);
}

int HidApiSystemDevice::write(const unsigned char* data, size_t length) { return hid_write(device_, data, length); }

std::wstring HidApiSystemDevice::error() {
    // The library owns the text and replaces it on the next call: copy it now.
    const wchar_t* text = hid_error(device_);
    return text ? std::wstring(text) : std::wstring();
}

int HidApiSystemDevice::serialNumber(wchar_t* text, size_t maxLength) {
    return hid_get_serial_number_string(device_, text, maxLength);
}
