/*
 * Funnels each device call through callMutex; writes and serial-number reads wait their turn,
 * while drain returns zero counts when the mutex is busy.
 */
#include "HidApiHandle.h"

#include <algorithm>
#include <cstring>

HidApiHandle::HidApiHandle(std::unique_ptr<HidApiDevice> device) : device(std::move(device)) {}

HidApiHandle::Drained HidApiHandle::drain(unsigned char* newest, size_t length, int maxReports) {
    Drained out;
    std::unique_lock<std::mutex> lock(callMutex, std::try_to_lock);
    if (!lock.owns_lock()) return out;
    unsigned char report[maxReportLength];
    // report holds 64 bytes, so asking for 100 reads at most 64.
    length = std::min(length, maxReportLength);
    while (out.taken < maxReports) {
        // Timeout 0: the library only looks whether a report is there.
        int result = device->readTimeout(report, length, 0);
        if (result < 0) {
            out.failed = true;
            break;
        }
        if (result == 0) break;
        ++out.taken;
        // A short report counts in taken only; each later full one overwrites newest.
        if (static_cast<size_t>(result) < length) continue;
        std::memcpy(newest, report, length);
        ++out.full;
    }
    return out;
}

int HidApiHandle::write(const unsigned char* data, size_t length, std::wstring& errorText) {
    std::lock_guard<std::mutex> lock(callMutex);
    int result = device->write(data, length);
    // Fetched under the same lock, before another call can replace the error text.
    if (result < 0) errorText = device->error();
    return result;
}

int HidApiHandle::serialNumber(wchar_t* text, size_t maxLength) {
    std::lock_guard<std::mutex> lock(callMutex);
    return device->serialNumber(text, maxLength);
}
