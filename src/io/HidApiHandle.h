#pragma once
// An open device shared by the enumerator's table, the reader and the commands. The device
// closes when the last holder lets go, so a command racing an unplug never writes through a
// closed handle. The library keeps per-handle state (its error text) that two calls at once
// would corrupt, so calls on one handle take turns. The reader never waits for its turn: it
// only takes the reports already queued, and passes over a device that a command is writing
// to, so a command's write never waits for a read.
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>

#include "HidApiDevice.h"

class HidApiHandle {
public:
    explicit HidApiHandle(std::unique_ptr<HidApiDevice> device);

    struct Drained {
        int taken = 0;    // reports taken off the queue, short ones included
        int full = 0;     // of those, reports of the whole length
        bool failed = false;
    };
    // Takes the reports already queued, at most maxReports, without waiting for one; the
    // newest report of the whole length goes into newest. While a write holds the device
    // nothing is taken. Stops at the first failed read.
    Drained drain(unsigned char* newest, size_t length, int maxReports);
    // On failure errorText gets the device's error text of that very write.
    int write(const unsigned char* data, size_t length, std::wstring& errorText);
    int serialNumber(wchar_t* text, size_t maxLength);

    // The longest report drain reads; longer ones are cut.
    static constexpr size_t maxReportLength = 64;

private:
    std::mutex callMutex;  // one library call at a time on device
    std::unique_ptr<HidApiDevice> device;
};
