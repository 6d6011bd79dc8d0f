#pragma once
// A scripted HID library for the USB tests: devices are plugged and unplugged, their reports
// pushed, their written reports recorded; two calls at once on one handle are flagged. As the
// kernel does, each open handle queues at most 64 input reports and drops new ones while its
// queue is full; a report made while no handle is open reaches nobody.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HidApi.h"

namespace fakehid {
using Bytes = std::vector<unsigned char>;
using namespace std::chrono_literals;

// One scripted physical device. An unplug bumps its generation: handles opened before then
// fail from then on, as a real handle does once its device is gone.
struct FakeDevice {
    static constexpr size_t queueLimit = 64;

    void push(const Bytes& report) {
        std::lock_guard<std::mutex> lock(stateMutex);
        for (std::deque<Bytes>* queue : queues) {
            if (queue->size() < queueLimit)
                queue->push_back(report);
            else
                ++dropped;
        }
        reportArrived.notify_all();
    }
    // The reports that every open handle holds, unread.
    size_t queued() {
        std::lock_guard<std::mutex> lock(stateMutex);
        size_t n = 0;
        for (std::deque<Bytes>* queue : queues) n += queue->size();
        return n;
    }
    std::vector<Bytes> writtenReports() {
        std::lock_guard<std::mutex> lock(stateMutex);
        return writes;
    }
    template <class T>
    T get(const T& field) {
        std::lock_guard<std::mutex> lock(stateMutex);
        return field;
    }

    std::mutex stateMutex;
    std::condition_variable reportArrived;
    std::vector<std::deque<Bytes>*> queues;  // one per open handle
    size_t dropped = 0;                      // reports a full queue turned away
    int generation = 0;
    std::wstring serial;
    bool serialReadable = true;  // false: every serial-number read fails
    int failedSerialReads = 0;
    int writeResult = 0;  // negative: every write fails
    bool readsFail = false;  // every read fails, as with a device in error
    std::chrono::milliseconds writeDelay{0};  // how long each write blocks
    std::function<void()> onWrite;            // runs as each write starts
    std::wstring errorText = L"Success";
    std::vector<Bytes> writes;
    std::vector<int> writeHandles;  // which handle each write went through
    int reads = 0;
    int longestWaitMs = 0;
    bool blockingRead = false;
    int openHandles = 0;
    int closedHandles = 0;
    bool overlappingCalls = false;
};

class FakeHandle : public HidApiDevice {
public:
    FakeHandle(std::shared_ptr<FakeDevice> device, int id) : device_(std::move(device)), id_(id) {
        std::lock_guard<std::mutex> lock(device_->stateMutex);
        generation_ = device_->generation;
        ++device_->openHandles;
        device_->queues.push_back(&queue_);
    }
    ~FakeHandle() override {
        std::lock_guard<std::mutex> lock(device_->stateMutex);
        auto& queues = device_->queues;
        queues.erase(std::remove(queues.begin(), queues.end(), &queue_), queues.end());
        --device_->openHandles;
        ++device_->closedHandles;
    }

    int readTimeout(unsigned char* data, size_t length, int milliseconds) override {
        Call call(*this);
        std::unique_lock<std::mutex> lock(device_->stateMutex);
        ++device_->reads;
        device_->longestWaitMs = std::max(device_->longestWaitMs, milliseconds);
        auto ready = [&] { return !queue_.empty() || gone(); };
        if (milliseconds < 0) {
            // A blocking read: waits for a report; capped so that a broken test ends.
            device_->blockingRead = true;
            device_->reportArrived.wait_for(lock, 3s, ready);
        } else {
            device_->reportArrived.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
        }
        if (gone() || device_->readsFail) return -1;
        if (queue_.empty()) return 0;
        Bytes report = queue_.front();
        queue_.pop_front();
        size_t n = std::min(length, report.size());
        std::copy(report.begin(), report.begin() + n, data);
        return static_cast<int>(n);
    }
    int write(const unsigned char* data, size_t length) override {
        Call call(*this);
        std::function<void()> onWrite;
        std::chrono::milliseconds delay;
        {
            std::lock_guard<std::mutex> lock(device_->stateMutex);
            onWrite = device_->onWrite;
            delay = device_->writeDelay;
        }
        if (onWrite) onWrite();
        // A device slow to take the report: the library call blocks meanwhile.
        std::this_thread::sleep_for(delay);
        std::lock_guard<std::mutex> lock(device_->stateMutex);
        if (gone() || device_->writeResult < 0) return -1;
        device_->writes.emplace_back(data, data + length);
        device_->writeHandles.push_back(id_);
        return static_cast<int>(length);
    }
    std::wstring error() override {
        Call call(*this);
        std::lock_guard<std::mutex> lock(device_->stateMutex);
        return device_->errorText;
    }
    int serialNumber(wchar_t* text, size_t maxLength) override {
        Call call(*this);
        std::lock_guard<std::mutex> lock(device_->stateMutex);
        if (gone() || !device_->serialReadable) {
            ++device_->failedSerialReads;
            return -1;
        }
        // Copies no terminator when the serial fills the buffer.
        size_t n = std::min(maxLength, device_->serial.size());
        std::copy(device_->serial.begin(), device_->serial.begin() + n, text);
        if (n < maxLength) text[n] = 0;
        return 0;
    }

private:
    // Flags two library calls on one handle at once.
    struct Call {
        explicit Call(FakeHandle& h) : h(h) {
            if (h.inCall_.fetch_add(1) != 0) {
                std::lock_guard<std::mutex> lock(h.device_->stateMutex);
                h.device_->overlappingCalls = true;
            }
        }
        ~Call() { h.inCall_.fetch_sub(1); }
        FakeHandle& h;
    };
    bool gone() const { return generation_ != device_->generation; }

    std::shared_ptr<FakeDevice> device_;
    int id_;
    int generation_ = 0;
    std::deque<Bytes> queue_;  // guarded by the device's stateMutex
    std::atomic<int> inCall_{0};
};

struct Ids {
    unsigned short vendorId = 0x2E8A;
    unsigned short productId = 0xF00A;
};

class FakeHid : public HidApi {
public:

    std::shared_ptr<FakeDevice> plug(const std::string& path, const std::wstring& serial, Ids ids = {}) {
        auto device = std::make_shared<FakeDevice>();
        device->serial = serial;
        plug(path, device, ids);
        return device;
    }
    void plug(const std::string& path, std::shared_ptr<FakeDevice> device, Ids ids = {}) {
        std::lock_guard<std::mutex> lock(hidMutex);
        entries.push_back({path, ids, std::move(device), true, {}});
    }
    // Listed, but every open of the path fails, for the reason given, until it is allowed.
    std::shared_ptr<FakeDevice> plugUnopenable(const std::string& path, HidApiOpenFailure why = {}, Ids ids = {}) {
        auto device = std::make_shared<FakeDevice>();
        std::lock_guard<std::mutex> lock(hidMutex);
        entries.push_back({path, ids, device, false, std::move(why)});
        return device;
    }
    // The path's opens fail from now on, for this reason.
    void refuseOpen(const std::string& path, HidApiOpenFailure why) {
        std::lock_guard<std::mutex> lock(hidMutex);
        for (auto& e : entries)
            if (e.path == path) {
                e.openable = false;
                e.refusal = why;
            }
    }
    // The path opens from now on, as after the udev rule is installed.
    void allowOpen(const std::string& path) {
        std::lock_guard<std::mutex> lock(hidMutex);
        for (auto& e : entries)
            if (e.path == path) e.openable = true;
    }
    // The device leaves every path it was listed under.
    void unplug(const std::shared_ptr<FakeDevice>& device) {
        {
            std::lock_guard<std::mutex> lock(hidMutex);
            entries.erase(std::remove_if(entries.begin(), entries.end(),
                                         [&](const Entry& e) { return e.device == device; }),
                          entries.end());
        }
        std::lock_guard<std::mutex> lock(device->stateMutex);
        ++device->generation;
        device->reportArrived.notify_all();
    }

    int init() override {
        std::lock_guard<std::mutex> lock(hidMutex);
        ++inits;
        return initResult;
    }
    int exit() override {
        std::lock_guard<std::mutex> lock(hidMutex);
        ++exits;
        return 0;
    }
    std::vector<HidApiDeviceInfo> enumerate(unsigned short vendorId, unsigned short productId) override {
        std::lock_guard<std::mutex> lock(hidMutex);
        enumerations.emplace_back(vendorId, productId);
        std::vector<HidApiDeviceInfo> out;
        for (const auto& e : entries)
            if (e.ids.vendorId == vendorId && e.ids.productId == productId) out.push_back({e.path, 0xFF00});
        return out;
    }
    std::unique_ptr<HidApiDevice> openPath(const std::string& path) override {
        std::lock_guard<std::mutex> lock(hidMutex);
        openAttempts.push_back(path);
        lastFailure = {L"", ENOENT};  // not listed: gone
        for (const auto& e : entries)
            if (e.path == path) {
                if (e.openable) return std::make_unique<FakeHandle>(e.device, ++handleCount);
                lastFailure = e.refusal;
            }
        return nullptr;
    }
    HidApiOpenFailure lastOpenFailure() override {
        std::lock_guard<std::mutex> lock(hidMutex);
        return lastFailure;
    }

    std::vector<std::pair<unsigned short, unsigned short>> enumerationsMade() {
        std::lock_guard<std::mutex> lock(hidMutex);
        return enumerations;
    }
    std::vector<std::string> openAttemptsMade() {
        std::lock_guard<std::mutex> lock(hidMutex);
        return openAttempts;
    }

    int initResult = 0;
    int inits = 0;
    int exits = 0;

private:
    struct Entry {
        std::string path;
        Ids ids;
        std::shared_ptr<FakeDevice> device;
        bool openable;
        HidApiOpenFailure refusal;
    };
    std::mutex hidMutex;
    std::vector<Entry> entries;
    std::vector<std::pair<unsigned short, unsigned short>> enumerations;
    std::vector<std::string> openAttempts;
    HidApiOpenFailure lastFailure;
    int handleCount = 0;
};

inline Bytes outputReport(unsigned char command) { return {0x00, 0xFF, command, 0xFF, 0xFF}; }

}  // namespace fakehid
