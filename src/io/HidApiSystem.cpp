#include "HidApiSystem.h"

#include <hidapi.h>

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
    hid_device* device = hid_open_path(path.c_str());
    if (!device) return nullptr;
    return std::make_unique<HidApiSystemDevice>(device);
}
