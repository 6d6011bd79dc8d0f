#pragma once
// An open device shared by the enumerator's table, the reader and the commands. The device
// closes when the last holder lets go, so a command racing an unplug never writes through a
// closed handle. The library keeps per-handle state (its error text) that two calls at once
// would corrupt, so calls on one handle take turns; a read holds its turn only for its short
// bounded wait.
#include <memory>
#include <mutex>
#include <string>

#include "HidApiDevice.h"

class HidApiHandle {
public:
    explicit HidApiHandle(std::unique_ptr<HidApiDevice> device);

    int readTimeout(unsigned char* data, size_t length, int milliseconds);
    // On failure errorText gets the device's error text of that very write.
    int write(const unsigned char* data, size_t length, std::wstring& errorText);
    int serialNumber(wchar_t* text, size_t maxLength);

private:
    std::mutex callMutex;  // one library call at a time on device
    std::unique_ptr<HidApiDevice> device;
};
