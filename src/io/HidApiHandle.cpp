#include "HidApiHandle.h"

#include <algorithm>
#include <thread>

HidApiHandle::HidApiHandle(std::unique_ptr<HidApiDevice> device) : device(std::move(device)) {}

int HidApiHandle::readTimeout(unsigned char* data, size_t length, int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = milliseconds >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(callMutex, std::try_to_lock);
            if (lock.owns_lock()) {
                // Timeout 0: the library only looks whether a report is there.
                int result = device->readTimeout(data, length, 0);
                if (result != 0) return result;
            }
        }
        Clock::duration step = readStep;
        if (bounded) {
            Clock::time_point now = Clock::now();
            if (now >= deadline) return 0;
            step = std::min(step, deadline - now);
        }
        std::this_thread::sleep_for(step);
    }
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
