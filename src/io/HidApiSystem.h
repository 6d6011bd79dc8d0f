#pragma once
// The real HID library (hidapi).
#include "HidApi.h"

class HidApiSystem : public HidApi {
public:
    int init() override;
    int exit() override;
    std::vector<HidApiDeviceInfo> enumerate(unsigned short vendorId, unsigned short productId) override;
    std::unique_ptr<HidApiDevice> openPath(const std::string& path) override;
    // hid_error with no device, which hidapi sets on a failed hid_open_path, and the errno
    // that open left.
    HidApiOpenFailure lastOpenFailure() override;

private:
    int openErrno = 0;  // taken right after the failed open, before any other call can change it
};
