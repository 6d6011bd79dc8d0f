#include "HidApiHandle.h"

HidApiHandle::HidApiHandle(std::unique_ptr<HidApiDevice> device) : device(std::move(device)) {}

int HidApiHandle::readTimeout(unsigned char* data, size_t length, int milliseconds) {
    std::lock_guard<std::mutex> lock(callMutex);
    return device->readTimeout(data, length, milliseconds);
}

int HidApiHandle::write(const unsigned char* data, size_t length, std::wstring& errorText) {
    std::lock_guard<std::mutex> lock(callMutex);
    int result = device->write(data, length);
    if (result < 0) errorText = device->error();
    return result;
}

int HidApiHandle::serialNumber(wchar_t* text, size_t maxLength) {
    std::lock_guard<std::mutex> lock(callMutex);
    return device->serialNumber(text, maxLength);
}
