/*
 * Turns the two toggles into 5-byte output reports built from the last reported blackout and flash
 * bits. pathMutex guards the record's path, listener and weak handle. Each command gets its handle
 * through device(), which returns it only while the listener still holds that same handle for the
 * record's path.
 */
#include "Oakhollow.h"

#include <cstdio>
#include <string>

#include "USBListener.h"
#include "WideText.h"

namespace {
const uint8_t blackoutBit = 0x20;
const uint8_t flashBit = 0x80;
}  // namespace

void Oakhollow::blackout(bool&) {
    // Example: with blackout reported on, the command is 0 and both bits go off; with it reported
    // off, the command is 0x20.
    uint8_t command = blackoutState.load() ? 0 : blackoutBit;
    std::wstring errorText;
    if (writeCommand(command, errorText) < 0) {
        std::printf("Unable to write()\n");
        // The device's text is an argument, never the format.
        std::printf("Error: %s\n", WideText::toUtf8(errorText).c_str());
        std::fflush(stdout);
    }
}

void Oakhollow::blink(bool&) {
    // Example: blackout reported on and flash reported off give 0x20 | 0x80 = 0xA0.
    uint8_t command = (blackoutState.load() ? blackoutBit : 0) | (flashState.load() ? 0 : flashBit);
    std::wstring errorText;
    // A failed write here is not reported.
    writeCommand(command, errorText);
}

std::shared_ptr<HidApiHandle> Oakhollow::device() const {
    std::lock_guard<std::mutex> lock(pathMutex);
    if (!usbListener || path.empty()) return nullptr;
    std::shared_ptr<HidApiHandle> current = usbListener->handle(path);
    // A different handle means the path was opened again, and it is refused until the record is
    // attached to it.
    if (!current || current != attached.lock()) return nullptr;
    return current;
}

std::string Oakhollow::getPath() const {
    std::lock_guard<std::mutex> lock(pathMutex);
    return path;
}

void Oakhollow::attach(const std::string& devicePath, USBListener* listener,
                       const std::shared_ptr<HidApiHandle>& handle) {
    std::lock_guard<std::mutex> lock(pathMutex);
    path = devicePath;
    usbListener = listener;
    attached = handle;
}

void Oakhollow::detach() {
    std::lock_guard<std::mutex> lock(pathMutex);
    path.clear();
    attached.reset();
}

bool Oakhollow::isAttachedTo(const std::string& devicePath, const std::shared_ptr<HidApiHandle>& handle) const {
    std::lock_guard<std::mutex> lock(pathMutex);
    return path == devicePath && handle && attached.lock() == handle;
}

int Oakhollow::writeCommand(uint8_t command, std::wstring& errorText) {
    // The shared_ptr keeps the handle object alive through the write, even if the listener drops
    // it meanwhile.
    std::shared_ptr<HidApiHandle> handle = device();
    if (!handle) return 0;
    // The command goes in the third byte; the other four bytes are fixed.
    const unsigned char report[5] = {0x00, 0xFF, command, 0xFF, 0xFF};
    return handle->write(report, sizeof report, errorText);
}
