#pragma once
// The USB reader: keeps one record per USB encoder, known by its serial number, and reads
// every open device in turn, taking all its queued reports at each pass.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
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
    // waits, detached, for its own serial number to come back on any path. A handle whose
    // serial number fails to read stays nobody's, and the path's record waits for it: the
    // next refresh reads it again, and the reader refreshes every serialRetryStep for it;
    // meanwhile its reports are taken and the newest kept for its record, and a device found
    // gone is closed. Only once the number has failed for serialPatience on that handle does
    // the path name the device.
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
    // How long the serial number of one open handle may keep failing before the path names
    // the device. A device bouncing on a loose connector can fail that read as it is opened
    // again; named by its path at once, it became a source of its own and its cameras froze.
    // Three seconds: a device that is back and answering reads within a try or two, a tenth of
    // a second apart; one that drops again is found gone at the next try and starts anew on its
    // next handle; and one whose number never reads still gets its row within the enumerator's
    // next few passes, while the crew is still looking.
    static constexpr std::chrono::seconds serialPatience{3};
    // How often the reader tries a failed serial number again (a read that does not wait).
    static constexpr std::chrono::milliseconds serialRetryStep{100};
    // Seam: the clock of serialPatience and serialRetryStep; the tests move it.
    std::function<std::chrono::steady_clock::time_point()> clock;

    // Records are made in place, in the order their devices were first seen, and never move
    // or go: copies and listeners refer to them. Since a refresh makes the records of the
    // paths it finds in path order, the records present at start are in path order.
    std::deque<Oakhollow> devices;  // guarded by devicesMutex
    std::mutex devicesMutex;
    USBListener usbListener;

private:
    using Ticks = std::chrono::steady_clock::rep;
    static constexpr Ticks noRetry = std::numeric_limits<Ticks>::max();
    // An open handle whose serial number failed: since when, and the newest report taken
    // from it meanwhile.
    struct UnreadSerial {
        std::weak_ptr<HidApiHandle> handle;
        std::chrono::steady_clock::time_point since;
        bool reported = false;
        unsigned char newest[4] = {};
    };

    // The device's name: its serial number, or the path when that is empty. False when the
    // number cannot be read.
    bool serialName(HidApiHandle& device, const std::string& path, std::string& name);
    // Under devicesMutex: the record that a handle on path whose serial number reads name goes
    // to: the path's own record when its name is the same (another name detaches it), else a
    // record of that name with no device, else a new one.
    Oakhollow& recordFor(const std::string& path, const std::string& name);
    void store(Oakhollow& record, const unsigned char* report);

    std::mutex refreshMutex;  // one refresh at a time: the reader's and the GUI's scan
    // The enumerator's change count that the latest refresh started from.
    std::atomic<uint64_t> refreshedAt{0};
    // The handles whose serial number failed, by path; guarded by refreshMutex.
    std::map<std::string, UnreadSerial> unreadSerials;
    // When the reader refreshes for them (the clock's ticks), noRetry while there are none.
    std::atomic<Ticks> serialRetryAt{noRetry};
};
