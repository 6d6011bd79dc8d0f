#pragma once
// The USB reader: keeps one record per USB encoder, known by its serial number, and reads
// every open device in turn, taking all its queued reports at each pass.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "HidApi.h"
#include "Oakhollow.h"
#include "USBListener.h"
#include "ofThread.h"

class OakhollowUsb : public ofThread {
public:
    OakhollowUsb();
    ~OakhollowUsb() override;
    // The HID library for the enumerator, reads and commands; set before any thread starts.
    void setHidApi(HidApi& api);
    // Reads the serial number of every handle the enumerator opened since the last refresh
    // (a new path, or a path opened again) and attaches the handle to the record of that
    // serial number: the record the path had when the number is the same, else the record of
    // that number that has no device now (the device came back under another path), else a
    // new record. A record whose path another device took keeps its name and values and
    // waits, detached, for its own serial number to come back on any path.
    void refresh();
    void threadedFunction() override;
    // One reader pass over every record: takes every report queued for each open device,
    // without waiting on any, and stores the newest. When no device had a report, waits
    // idleStep before returning.
    void pass();
    // Ends the reader, then the enumerator.
    void stop();
    // The records in the order they were made, taken under devicesMutex. Records never move
    // or go away, so the caller uses them after the lock is released: a device command (a
    // blocking write) must never run under devicesMutex, which the hub and the reader take on
    // every pass.
    std::vector<Oakhollow*> records();

    // The most reports one pass takes from one device: as many as the kernel queues for an
    // open device. A device that floods its queue cannot keep the reader from the others.
    static constexpr int maxReportsPerPass = 64;
    // The pause after a pass that found no report on any device: with the kernel's timer
    // slack (50 µs), a report waits about a quarter of a millisecond at most before it is
    // read, and an idle reader wakes some 4000 times a second.
    static constexpr std::chrono::microseconds idleStep{200};
    // Seam: how the reader waits idleStep; the tests count the waits.
    std::function<void()> idleWait;

    // Records are made in place, in the order their devices were first seen, and never move
    // or go: copies and listeners refer to them. Since a refresh makes the records of the
    // paths it finds in path order, the records present at start are in path order.
    std::deque<Oakhollow> devices;  // guarded by devicesMutex
    std::mutex devicesMutex;
    USBListener usbListener;

private:
    std::string serialName(HidApiHandle& device, const std::string& path);
    // Under devicesMutex: the record for a handle whose serial number reads name.
    void attach(const std::string& path, const std::shared_ptr<HidApiHandle>& handle, const std::string& name);
    void store(Oakhollow& record, const unsigned char* report);

    std::mutex refreshMutex;  // one refresh at a time: the reader's and the GUI's scan
    // The enumerator's change count that the latest refresh started from.
    std::atomic<uint64_t> refreshedAt{0};
};
