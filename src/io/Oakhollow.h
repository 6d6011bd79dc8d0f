#pragma once
// A USB encoder record, keyed in OakhollowUsb::devices by its current HID path. Its two
// commands write 5-byte output reports through whatever handle the enumerator holds for
// that path at the moment.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "EncoderObject.h"
#include "HidApiHandle.h"

class USBListener;

class Oakhollow : public EncoderObject {
public:
    // Blackout opposite to the reported state, flashing off.
    void blackout(bool& value) override;
    // The reported blackout kept, flashing opposite to the reported state.
    void blink(bool& value) override;

    // The open handle of the record's path, or null while the path is closed.
    std::shared_ptr<HidApiHandle> device() const;
    std::string getPath() const;
    // Points the record at a device path and the enumerator that opens it.
    void attach(const std::string& devicePath, USBListener* listener);

    // Guarded by pathMutex once the record is shared: a device that comes back under another
    // path moves its record there.
    std::string path;
    USBListener* usbListener = nullptr;
    mutable std::mutex pathMutex;

private:
    // Returns the write's result, or 0 when the path has no open handle.
    int writeCommand(uint8_t command, std::wstring& errorText);
};
