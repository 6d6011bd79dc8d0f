/*
 * Runs the enumerator: each pass lists the devices of both id pairs, opens every listed path not
 * yet held and stores its shared handle by path under devicesMutex, moving the change count that
 * the reader watches. A close removes the handle under the lock and moves the count too. Open
 * failures are printed once per path until the reason changes.
 */
#include "USBListener.h"

#include <cerrno>
#include <iostream>
#include <iterator>
#include <set>
#include <system_error>

#include "WideText.h"

namespace {
struct UsbIds {
    unsigned short vendorId;
    unsigned short productId;
};
const UsbIds oakhollowIds[] = {{0x2E8A, 0xF00A}, {0x239A, 0xCAFE}};

// The likeliest fault of a fresh Linux machine: the device nodes belong to root until the
// shipped udev rule gives the logged-in user access.
const char* const permissionHint =
    " - this user may not open the encoder: install the udev rule packaging/udev/70-oakhollow.rules and "
    "re-plug it (README, \"USB encoders without root\")";

// The library's own text when it has one, which names the path; else the error number's.
std::string openFailureLine(const std::string& path, const HidApiOpenFailure& failure) {
    std::string line;
    if (!failure.text.empty())
        line = WideText::toUtf8(failure.text);
    else if (failure.errorNumber != 0)
        line = "Cannot open " + path + ": " + std::generic_category().message(failure.errorNumber);
    else
        line = "Cannot open " + path + ": the HID library gives no reason";
    // EACCES and EPERM get the access hint whichever of the three texts was chosen.
    if (failure.errorNumber == EACCES || failure.errorNumber == EPERM) line += permissionHint;
    return line;
}
}  // namespace

USBListener::USBListener() : hidApi(&systemHidApi) {}

USBListener::~USBListener() {
    // The thread is joined first, so no pass can open a handle after the map is cleared.
    waitForThread(true);
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        devices.clear();
    }
    // The library is ended only if startLibrary succeeded, and only after the map dropped its
    // handles.
    if (libraryStarted) hidApi->exit();
}

void USBListener::setHidApi(HidApi& api) { hidApi = &api; }

void USBListener::threadedFunction() {
    if (!startLibrary()) return;
    while (isThreadRunning()) {
        pass();
        // ofThread's sleep is in milliseconds: one pass a second.
        sleep(1000);
    }
}

bool USBListener::startLibrary() {
    if (hidApi->init() != 0) {
        std::cerr << "Failed to initialize hidapi" << std::endl;
        return false;
    }
    libraryStarted = true;
    return true;
}

void USBListener::pass() {
    std::set<std::string> listed;
    for (const UsbIds& ids : oakhollowIds) {
        for (const HidApiDeviceInfo& info : hidApi->enumerate(ids.vendorId, ids.productId)) {
            listed.insert(info.path);
            // A held path stays listed, so without this skip every pass would open it again.
            if (isOpen(info.path)) continue;
            std::unique_ptr<HidApiDevice> device = hidApi->openPath(info.path);
            std::cout << "usage " << info.usagePage << std::endl;
            if (!device) {
                std::cout << "Failed to open device: " << info.path << std::endl;
                reportOpenFailure(info.path);
                continue;
            }
            openFailures.erase(info.path);
            {
                std::lock_guard<std::mutex> lock(devicesMutex);
                // Assigning by path replaces any handle the map still had for it; each opening
                // moves the count so the reader refreshes its records.
                devices[info.path] = std::make_shared<HidApiHandle>(std::move(device));
                ++changeCount;
            }
            std::cout << "Device opened: " << info.path << std::endl;
        }
    }
    // Forgets the reasons of paths this pass did not list, so a device that returns and fails
    // again is reported anew.
    for (auto it = openFailures.begin(); it != openFailures.end();)
        it = listed.count(it->first) ? std::next(it) : openFailures.erase(it);
}

void USBListener::reportOpenFailure(const std::string& path) {
    std::string line = openFailureLine(path, hidApi->lastOpenFailure());
    // operator[] makes an empty entry for a new path; openFailureLine never returns empty text, so
    // the first failure is always printed.
    std::string& last = openFailures[path];
    if (line == last) return;
    last = line;
    std::cout << line << std::endl;
}

void USBListener::close(const std::string& path) {
    std::shared_ptr<HidApiHandle> closing;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        auto it = devices.find(path);
        if (it == devices.end()) return;
        // Moved out so the handle is released after the lock; any copy a command still holds keeps
        // it open until that copy goes.
        closing = std::move(it->second);
        devices.erase(it);
        ++changeCount;
    }
    // Closes here, outside the lock, unless a command still writes through it: then it
    // closes when that write is done.
}

std::shared_ptr<HidApiHandle> USBListener::handle(const std::string& path) const {
    std::lock_guard<std::mutex> lock(devicesMutex);
    auto it = devices.find(path);
    // A copy of the shared pointer: the caller may use it after the lock is released, even after a
    // close.
    return it == devices.end() ? nullptr : it->second;
}

size_t USBListener::openCount() const {
    std::lock_guard<std::mutex> lock(devicesMutex);
    return devices.size();
}

std::vector<std::pair<std::string, std::shared_ptr<HidApiHandle>>> USBListener::openDevices() const {
    std::lock_guard<std::mutex> lock(devicesMutex);
    return {devices.begin(), devices.end()};
}

uint64_t USBListener::changes() const { return changeCount.load(); }

bool USBListener::isOpen(const std::string& path) const {
    std::lock_guard<std::mutex> lock(devicesMutex);
    return devices.count(path) != 0;
}
