#pragma once
// The USB reader: keeps one record per USB encoder and reads the open devices in turn.
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "HidApi.h"
#include "Oakhollow.h"
#include "USBListener.h"
#include "ofThread.h"

class OakhollowUsb : public ofThread {
public:
    ~OakhollowUsb() override;
    // The HID library for the enumerator, reads and commands; set before any thread starts.
    void setHidApi(HidApi& api);
    // Makes a record for every device the enumerator has opened and no record points at.
    // A device that comes back under another path (same serial number, its old path closed)
    // takes over its old record, so that the hub's copy of it keeps working.
    void refresh();
    void threadedFunction() override;
    // One reader pass over every record.
    void pass();
    // Ends the reader, then the enumerator.
    void stop();
    // The records in path order, taken under devicesMutex. Records never move or go away, so
    // the caller uses them after the lock is released: a device command (a blocking write)
    // must never run under devicesMutex, which the hub and the reader take on every pass.
    std::vector<Oakhollow*> records();

    // Records are made in place and never move: copies and listeners refer to them. Each is
    // keyed by its current path (Oakhollow::path); a takeover re-keys the record's node,
    // which keeps it at its address.
    std::map<std::string, Oakhollow> devices;  // guarded by devicesMutex
    std::mutex devicesMutex;
    USBListener usbListener;

private:
    std::string serialName(HidApiHandle& device, const std::string& path);

    std::mutex refreshMutex;  // one refresh at a time: the reader's and the GUI's scan
};
