#include "OakhollowUsb.h"

#include <cstring>
#include <thread>
#include <utility>
#include <vector>

namespace {
const uint8_t blackoutBit = 0x20;
const uint8_t flashBit = 0x80;
const size_t serialLength = 64;
}  // namespace

OakhollowUsb::OakhollowUsb()
    : idleWait([] { std::this_thread::sleep_for(idleStep); }), clock([] { return std::chrono::steady_clock::now(); }) {}

OakhollowUsb::~OakhollowUsb() { stop(); }

void OakhollowUsb::setHidApi(HidApi& api) { usbListener.setHidApi(api); }

bool OakhollowUsb::serialName(HidApiHandle& device, const std::string& path, std::string& name) {
    wchar_t serial[serialLength] = {};
    if (device.serialNumber(serial, serialLength) != 0) return false;
    name.clear();
    for (size_t i = 0; i < serialLength && serial[i] != 0; ++i)
        name.push_back(static_cast<char>(static_cast<unsigned char>(serial[i] & 0xFF)));
    // Without a serial number (hidapi gives an empty text) the path is the only identity the
    // device has, and a name that can be seen and told apart.
    if (name.empty()) name = path;
    return true;
}

void OakhollowUsb::refresh() {
    std::lock_guard<std::mutex> refreshLock(refreshMutex);
    // Taken before the table is read: a change after this brings the reader back here.
    refreshedAt = usbListener.changes();
    const std::chrono::steady_clock::time_point now = clock();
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
    // Built anew: a handle that closed, or whose number has read, is no longer waited for.
    std::map<std::string, UnreadSerial> unread;
    for (auto& entry : fresh) {
        const std::string& path = entry.first;
        // Read with devicesMutex free: the call takes the device's turn, which a command's
        // write may hold for as long as the device takes.
        std::string name;
        UnreadSerial kept{entry.second, now};
        auto earlier = unreadSerials.find(path);
        if (earlier != unreadSerials.end() && earlier->second.handle.lock() == entry.second) kept = earlier->second;
        if (!serialName(*entry.second, path, name)) {
            // Not an empty serial number: the device may be the one whose record waits on this
            // path. Nobody reads a handle that is nobody's, so its reports are taken here, the
            // newest kept for the record it goes to, and a device gone again is closed for the
            // enumerator to open when it is back.
            unsigned char newest[sizeof kept.newest];
            HidApiHandle::Drained got = entry.second->drain(newest, sizeof newest, maxReportsPerPass);
            if (got.failed) {
                usbListener.close(path);
                continue;
            }
            if (got.full > 0) {
                std::memcpy(kept.newest, newest, sizeof newest);
                kept.reported = true;
            }
            // Only a number that keeps failing on a handle that stays open leaves the path as
            // the device's name.
            if (now - kept.since < serialPatience) {
                unread[path] = kept;
                continue;
            }
            name = path;
        }
        Oakhollow* record;
        {
            std::lock_guard<std::mutex> lock(devicesMutex);
            record = &recordFor(path, name);
        }
        // Before the attach: until then no reader pass stores into the record, so the kept
        // report cannot land after a newer one.
        if (kept.reported) store(*record, kept.newest);
        std::lock_guard<std::mutex> lock(devicesMutex);
        record->attach(path, &usbListener, entry.second);
    }
    unreadSerials.swap(unread);
    serialRetryAt = unreadSerials.empty() ? noRetry : (now + serialRetryStep).time_since_epoch().count();
}

Oakhollow& OakhollowUsb::recordFor(const std::string& path, const std::string& name) {
    Oakhollow* here = nullptr;
    for (Oakhollow& record : devices)
        if (record.getPath() == path) {
            here = &record;
            break;
        }
    // The same device back on its path.
    if (here && here->name == name) return *here;
    // Another device has the path now: the path's record keeps its name and values.
    if (here) here->detach();
    for (Oakhollow& record : devices)
        if (record.name == name && !record.device()) {
            // The device back under another path: its record, the hub's copy of it and the
            // cameras on it carry on.
            return record;
        }
    devices.emplace_back();
    Oakhollow& record = devices.back();
    record.name = name;
    return record;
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
    const Ticks retryAt = serialRetryAt;
    if (usbListener.changes() != refreshedAt ||
        (retryAt != noRetry && clock().time_since_epoch().count() >= retryAt))
        refresh();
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
