#pragma once
// An open device shared by the enumerator's table, the reader and the commands. The device
// closes when the last holder lets go, so a command racing an unplug never writes through a
// closed handle. The library keeps per-handle state (its error text) that two calls at once
// would corrupt, so calls on one handle take turns. A read never holds its turn while it
// waits: it asks the library only for a report that is already there and waits between
// such asks with the turn released, so a command's write never waits for a read's timeout.
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "HidApiDevice.h"

class HidApiHandle {
public:
    explicit HidApiHandle(std::unique_ptr<HidApiDevice> device);

    // Waits at most milliseconds (without bound when negative) for a report. While a write
    // holds the device, that try counts as no report yet, so a wedged write does not stall
    // the reader beyond its wait either.
    int readTimeout(unsigned char* data, size_t length, int milliseconds);
    // On failure errorText gets the device's error text of that very write.
    int write(const unsigned char* data, size_t length, std::wstring& errorText);
    int serialNumber(wchar_t* text, size_t maxLength);

    // How long a waiting read sleeps between two asks: also the most a report that arrives
    // during the wait is picked up late.
    static constexpr std::chrono::microseconds readStep{250};

private:
    std::mutex callMutex;  // one library call at a time on device
    std::unique_ptr<HidApiDevice> device;
};
