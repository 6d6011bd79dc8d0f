#pragma once
// A USB encoder record: one device, known by its serial number (the name), attached to the
// HID path and the open handle where that serial number was last read. Its two commands
// write 5-byte output reports through that handle, and only while the enumerator still
// holds it for that path: a path opened again may belong to another device now, so it is
// used only once its serial number has been read again.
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

    // The handle the record is attached to, or null once the enumerator no longer holds it
    // (the path was closed, or opened again and not checked yet) or while detached.
    std::shared_ptr<HidApiHandle> device() const;
    // The path the record is attached to; empty while detached.
    std::string getPath() const;
    // Attaches the record to the handle the enumerator holds for devicePath, whose serial
    // number was read as the record's name.
    void attach(const std::string& devicePath, USBListener* listener, const std::shared_ptr<HidApiHandle>& handle);
    // Leaves the path to another device; the record keeps its name and values.
    void detach();
    // Attached to that very handle of that path.
    bool isAttachedTo(const std::string& devicePath, const std::shared_ptr<HidApiHandle>& handle) const;

    // Guarded by pathMutex once the record is shared: a device that comes back under another
    // path moves its record there.
    std::string path;
    USBListener* usbListener = nullptr;
    // Weak: only the enumerator's table keeps a device open. Compared with what the table
    // holds, so a handle opened later on the same path never passes for it.
    std::weak_ptr<HidApiHandle> attached;
    mutable std::mutex pathMutex;

private:
    // Returns the write's result, or 0 when the path has no open handle.
    int writeCommand(uint8_t command, std::wstring& errorText);
};
