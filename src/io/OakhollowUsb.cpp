#include "OakhollowUsb.h"

#include <vector>

namespace {
const uint8_t blackoutBit = 0x20;
const uint8_t flashBit = 0x80;
const size_t serialLength = 64;
}  // namespace

OakhollowUsb::~OakhollowUsb() { stop(); }

void OakhollowUsb::setHidApi(HidApi& api) { usbListener.setHidApi(api); }

std::string OakhollowUsb::serialName(HidApiHandle& device, const std::string& path) {
    wchar_t serial[serialLength] = {};
    // Without a readable serial number the path is the only identity the device has.
    if (device.serialNumber(serial, serialLength) != 0) return path;
    std::string name;
    for (size_t i = 0; i < serialLength && serial[i] != 0; ++i)
        name.push_back(static_cast<char>(static_cast<unsigned char>(serial[i] & 0xFF)));
    return name;
}

void OakhollowUsb::refresh() {
    std::lock_guard<std::mutex> refreshLock(refreshMutex);
    std::vector<std::pair<std::string, std::shared_ptr<HidApiHandle>>> fresh;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        for (auto& entry : usbListener.openDevices())
            if (devices.count(entry.first) == 0) fresh.push_back(entry);
    }
    for (auto& entry : fresh) {
        const std::string& path = entry.first;
        std::string name = serialName(*entry.second, path);

        std::lock_guard<std::mutex> lock(devicesMutex);
        auto old = devices.end();
        for (auto it = devices.begin(); it != devices.end(); ++it)
            if (it->second.name == name && !usbListener.handle(it->first)) {
                old = it;
                break;
            }
        if (old != devices.end()) {
            // The node moves to its new key; the record stays where it is.
            auto node = devices.extract(old);
            node.key() = path;
            node.mapped().attach(path, &usbListener);
            devices.insert(std::move(node));
            continue;
        }
        Oakhollow& record = devices[path];
        record.name = name;
        record.attach(path, &usbListener);
    }
}

void OakhollowUsb::threadedFunction() {
    while (isThreadRunning()) pass();
}

void OakhollowUsb::pass() {
    size_t recordCount;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        recordCount = devices.size();
    }
    if (recordCount == 0) sleep(10);
    if (recordCount != usbListener.openCount()) refresh();
    std::vector<Oakhollow*> current = records();

    bool anyOpen = false;
    for (Oakhollow* record : current) {
        unsigned char report[4];
        int result = usbListener.read(record->getPath(), report);
        if (result == 4) {
            anyOpen = true;
            record->value.set(report[2] * 256 + report[3]);
            record->blackoutState = (report[1] & blackoutBit) ? 1 : 0;
            record->flashState = (report[1] & flashBit) ? 1 : 0;
        } else if (result == 0) {
            anyOpen = true;
        } else {
            refresh();
            record->ok.setName("Error");
        }
    }
    // Every device unplugged: wait as with none rather than spin until one comes back.
    if (!current.empty() && !anyOpen) sleep(10);
}

std::vector<Oakhollow*> OakhollowUsb::records() {
    std::lock_guard<std::mutex> lock(devicesMutex);
    std::vector<Oakhollow*> out;
    out.reserve(devices.size());
    for (auto& entry : devices) out.push_back(&entry.second);
    return out;
}

void OakhollowUsb::stop() {
    waitForThread(true);
    usbListener.waitForThread(true);
}
