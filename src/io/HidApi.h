#pragma once
// The HID library as the USB classes use it: a thin seam so that the readers and commands run
// against the real library in the program and against a scripted device in tests.
#include <memory>
#include <string>
#include <vector>

#include "HidApiDevice.h"
#include "HidApiDeviceInfo.h"
#include "HidApiOpenFailure.h"

class HidApi {
public:
    virtual ~HidApi() = default;

    // 0 on success.
    virtual int init() = 0;
    virtual int exit() = 0;
    // The attached devices with these ids, in the library's order.
    virtual std::vector<HidApiDeviceInfo> enumerate(unsigned short vendorId, unsigned short productId) = 0;
    // The open device, or null when the path cannot be opened.
    virtual std::unique_ptr<HidApiDevice> openPath(const std::string& path) = 0;
    // Why the latest openPath that gave null failed; asked on the thread that called it, right
    // after. A library that cannot say gives no text and no number.
    virtual HidApiOpenFailure lastOpenFailure() { return {}; }
};
