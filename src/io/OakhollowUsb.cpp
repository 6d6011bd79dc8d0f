#include "OakhollowUsb.h"

#include <thread>
#include <utility>
#include <vector>

namespace {
const uint8_t blackoutBit = 0x20;
const uint8_t flashBit = 0x80;
const size_t serialLength = 64;
}  // namespace

OakhollowUsb::OakhollowUsb() : idleWait([] { std::this_thread::sleep_for(idleStep); }) {}

OakhollowUsb::~OakhollowUsb() { stop(); }

void OakhollowUsb::setHidApi(HidApi& api) { usbListener.setHidApi(api); }

std::string OakhollowUsb::serialName(HidApiHandle& device, const std::string& path) {
    wchar_t serial[serialLength] = {};
    // Without a serial number, readable and not empty, the path is the only identity the
    // device has, and a name that can be seen and told apart.
    if (device.serialNumber(serial, serialLength) != 0) return path;
    std::string name;
    for (size_t i = 0; i < serialLength && serial[i] != 0; ++i)
        name.push_back(static_cast<char>(static_cast<unsigned char>(serial[i] & 0xFF)));
    return name.empty() ? path : name;
}

void OakhollowUsb::refresh() {
    std::lock_guard<std::mutex> refreshLock(refreshMutex);
    // Taken before the table is read: a change after this brings the reader back here.
    refreshedAt = usbListener.changes();
    std::vector<std::pair<std::string, std::shared_ptr<HidApiHandle>>> fresh;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        for (auto& entry : usbListener.openDevices()) {
            bool known = false;
            for (const Oakhollow& record : devices)
                if (record.isAttachedTo(entry.first, entry.second)) {
                    known = true;
                    break;
                }
            if (!known) fresh.push_back(entry);
        }
    }
    for (auto& entry : fresh) {
        // Read with devicesMutex free: the call takes the device's turn, which a command's
        // write may hold for as long as the device takes.
        std::string name = serialName(*entry.second, entry.first);
        std::lock_guard<std::mutex> lock(devicesMutex);
        attach(entry.first, entry.second, name);
    }
}

void OakhollowUsb::attach(const std::string& path, const std::shared_ptr<HidApiHandle>& handle,
                          const std::string& name) {
    Oakhollow* here = nullptr;
    for (Oakhollow& record : devices)
        if (record.getPath() == path) {
            here = &record;
            break;
        }
    if (here && here->name == name) {
        // The same device back on its path.
        here->attach(path, &usbListener, handle);
        return;
    }
    // Another device has the path now: the path's record keeps its name and values.
    if (here) here->detach();
    for (Oakhollow& record : devices)
        if (record.name == name && !record.device()) {
            // The device back under another path: its record, the hub's copy of it and the
            // cameras on it carry on.
            record.attach(path, &usbListener, handle);
            return;
        }
    devices.emplace_back();
    Oakhollow& record = devices.back();
    record.name = name;
    record.attach(path, &usbListener, handle);
}

void OakhollowUsb::threadedFunction() {
    while (isThreadRunning()) pass();
}

void OakhollowUsb::store(Oakhollow& record, const unsigned char* report) {
    record.value.set(report[2] * 256 + report[3]);
    record.blackoutState = (report[1] & blackoutBit) ? 1 : 0;
    record.flashState = (report[1] & flashBit) ? 1 : 0;
}

void OakhollowUsb::pass() {
    size_t recordCount;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        recordCount = devices.size();
    }
    if (recordCount == 0) sleep(10);
    if (usbListener.changes() != refreshedAt) refresh();
    std::vector<Oakhollow*> current = records();

    bool anyOpen = false;
    bool anyTaken = false;
    for (Oakhollow* record : current) {
        // Null while the record's path is closed, taken by another device or not checked
        // since it was opened again: nothing to read, and the record is "Error" already.
        std::shared_ptr<HidApiHandle> device = record->device();
        if (!device) continue;
        anyOpen = true;
        unsigned char newest[4];
        HidApiHandle::Drained got = device->drain(newest, sizeof newest, maxReportsPerPass);
        if (got.taken > 0) anyTaken = true;
        // Only the newest counts: the older ones are positions the ring has left.
        if (got.full > 0) store(*record, newest);
        if (got.failed) {
            usbListener.close(record->getPath());
            refresh();
            record->ok.setName("Error");
        }
    }
    if (!current.empty() && !anyOpen) {
        // Every device unplugged: wait as with none rather than spin until one comes back.
        sleep(10);
    } else if (anyOpen && !anyTaken) {
        // No lock is held here, and no device is asked to wait.
        idleWait();
    }
}

std::vector<Oakhollow*> OakhollowUsb::records() {
    std::lock_guard<std::mutex> lock(devicesMutex);
    std::vector<Oakhollow*> out;
    out.reserve(devices.size());
    for (auto& record : devices) out.push_back(&record);
    return out;
}

void OakhollowUsb::stop() {
    waitForThread(true);
    usbListener.waitForThread(true);
}
