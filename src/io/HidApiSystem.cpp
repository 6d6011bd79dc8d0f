#include "HidApiSystem.h"

#include <hidapi.h>

#include <cerrno>

#include "HidApiSystemDevice.h"

int HidApiSystem::init() { return hid_init(); }

int HidApiSystem::exit() { return hid_exit(); }

std::vector<HidApiDeviceInfo> HidApiSystem::enumerate(unsigned short vendorId, unsigned short productId) {
    std::vector<HidApiDeviceInfo> out;
    hid_device_info* list = hid_enumerate(vendorId, productId);
    for (hid_device_info* entry = list; entry; entry = entry->next) {
        HidApiDeviceInfo info;
        if (entry->path) info.path = entry->path;
        info.usagePage = entry->usage_page;
        out.push_back(info);
    }
    hid_free_enumeration(list);
    return out;
}

std::unique_ptr<HidApiDevice> HidApiSystem::openPath(const std::string& path) {
    errno = 0;
    hid_device* device = hid_open_path(path.c_str());
    if (!device) {
        openErrno = errno;
        return nullptr;
    }
    return std::make_unique<HidApiSystemDevice>(device);
}

HidApiOpenFailure HidApiSystem::lastOpenFailure() {
    HidApiOpenFailure failure;
    // The library's text of its last call without a device, replaced by the next such call:
    // copied now. Only the enumerator makes those calls (start, enumerate, open).
    const wchar_t* text = hid_error(nullptr);
    if (text) failure.text = text;
    failure.errorNumber = openErrno;
    return failure;
}
