#pragma once
// A device opened through the real HID library; closed with hid_close when destroyed.
#include "HidApiDevice.h"

typedef struct hid_device_ hid_device;

class HidApiSystemDevice : public HidApiDevice {
public:
    explicit HidApiSystemDevice(hid_device* device);
    ~HidApiSystemDevice() override;
    HidApiSystemDevice(const HidApiSystemDevice&) = delete;
    HidApiSystemDevice& operator=(const HidApiSystemDevice&) = delete;

    int readTimeout(unsigned char* data, size_t length, int milliseconds) override;
    int write(const unsigned char* data, size_t length) override;
    std::wstring error() override;
    int serialNumber(wchar_t* text, size_t maxLength) override;

private:
    hid_device* device_;
};
