#pragma once
// The USB enumerator: opens every matching HID device, once a second, and keeps the open
// handles by path for the reader and the commands.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "HidApi.h"
#include "HidApiHandle.h"
#include "HidApiSystem.h"
#include "ofThread.h"

class USBListener : public ofThread {
public:
    USBListener();
    // Stops the thread, closes the handles still open and, if it was started, ends the library.
    ~USBListener() override;

    // The HID library to use (the real one by default); set before the thread starts.
    void setHidApi(HidApi& api);
    void threadedFunction() override;
    // Starts the HID library; false, after reporting it, when it does not start.
    bool startLibrary();
    // One enumeration over both id pairs, opening every listed path not open yet.
    void pass();

    // Closes the path's handle (once no read or write through it is in flight) and forgets it.
    void close(const std::string& path);
    // The open handle of the path, or null.
    std::shared_ptr<HidApiHandle> handle(const std::string& path) const;
    size_t openCount() const;
    // Counts every change of the open handles, an opening or a close: the reader makes its
    // records up to date only when this has moved.
    uint64_t changes() const;
    std::vector<std::pair<std::string, std::shared_ptr<HidApiHandle>>> openDevices() const;

    std::map<std::string, std::shared_ptr<HidApiHandle>> devices;  // guarded by devicesMutex
    mutable std::mutex devicesMutex;

private:
    bool isOpen(const std::string& path) const;
    // After a path's two lines of a failed open: one line saying why, the first time the path
    // fails and again only when the reason changes.
    void reportOpenFailure(const std::string& path);

    // The reason last printed for each listed path that failed to open. A path that opens, or
    // that the enumeration no longer lists, is forgotten: its next failure is news. Only the
    // enumerator's pass uses it.
    std::map<std::string, std::string> openFailures;

    HidApiSystem systemHidApi;
    HidApi* hidApi;
    std::atomic<bool> libraryStarted{false};
    std::atomic<uint64_t> changeCount{0};
};
