#pragma once
// The real HID library (hidapi).
#include "HidApi.h"

class HidApiSystem : public HidApi {
public:
    int init() override;
    int exit() override;
    std::vector<HidApiDeviceInfo> enumerate(unsigned short vendorId, unsigned short productId) override;
    std::unique_ptr<HidApiDevice> openPath(const std::string& path) override;
};
