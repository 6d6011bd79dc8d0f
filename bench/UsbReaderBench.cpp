// The USB reader against devices that report at a fixed pace through the kernel's queue (64
// reports per open device, new reports dropped while it is full): how old the value that a
// record holds is, at any instant, for a device at 1000 reports a second, alone, beside a
// silent device, beside one at 250 a second, and as one of twenty. The age at an instant is
// the time since the device made the report whose value the record holds then; a reader that
// keeps up gives ages between 0 and one report period, plus its own delay.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "HidApi.h"
#include "OakhollowUsb.h"

namespace {
using Clock = std::chrono::steady_clock;

const size_t kernelQueue = 64;

// One device. Its reports are made lazily from the clock: report k is due at
// start + k * period, and each read first queues every report due by then, dropping those that
// find the queue full, which is what the kernel did meanwhile. The raw value is k.
struct PacedDevice {
    PacedDevice(std::string path, int reportsPerSecond) : path(std::move(path)) {
        if (reportsPerSecond > 0) period = std::chrono::nanoseconds(1000000000LL / reportsPerSecond);
    }
    void start(Clock::time_point at) {
        std::lock_guard<std::mutex> lock(queueMutex);
        startTime = at;
        started = true;
    }
    Clock::time_point madeAt(uint32_t k) const { return startTime + k * period; }
    // Called under queueMutex.
    void makeDue(Clock::time_point now) {
        if (!started || period.count() == 0) return;
        while (madeAt(next) <= now) {
            if (queue.size() < kernelQueue)
                queue.push_back(next);
            else
                ++dropped;
            ++next;
        }
    }

    std::string path;
    std::chrono::nanoseconds period{0};  // 0: silent
    std::mutex queueMutex;
    bool started = false;
    Clock::time_point startTime{};
    uint32_t next = 0;
    std::deque<uint32_t> queue;
    uint64_t dropped = 0;
};

class PacedHandle : public HidApiDevice {
public:
    explicit PacedHandle(PacedDevice& device) : device_(device) {}
    int readTimeout(unsigned char* data, size_t length, int milliseconds) override {
        const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(device_.queueMutex);
                device_.makeDue(Clock::now());
                if (!device_.queue.empty()) {
                    uint32_t k = device_.queue.front();
                    device_.queue.pop_front();
                    const unsigned char report[4] = {0x00, 0x00, static_cast<unsigned char>((k >> 8) & 0xFF),
                                                     static_cast<unsigned char>(k & 0xFF)};
                    size_t n = std::min(length, sizeof report);
                    std::copy(report, report + n, data);
                    return static_cast<int>(n);
                }
            }
            if (Clock::now() >= deadline) return 0;
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
    int write(const unsigned char*, size_t length) override { return static_cast<int>(length); }
    std::wstring error() override { return L""; }
    int serialNumber(wchar_t* text, size_t maxLength) override {
        std::wstring serial(device_.path.begin(), device_.path.end());
        serial = L"BENCH" + serial.substr(serial.size() - 2);
        size_t n = std::min(maxLength - 1, serial.size());
        std::copy(serial.begin(), serial.begin() + n, text);
        text[n] = 0;
        return 0;
    }

private:
    PacedDevice& device_;
};

class PacedHid : public HidApi {
public:
    explicit PacedHid(const std::vector<int>& rates) {
        for (size_t i = 0; i < rates.size(); ++i) {
            std::string path = "/dev/hidraw" + std::string(i < 10 ? "0" : "") + std::to_string(i);
            devices.push_back(std::make_unique<PacedDevice>(path, rates[i]));
        }
    }
    int init() override { return 0; }
    int exit() override { return 0; }
    std::vector<HidApiDeviceInfo> enumerate(unsigned short vendorId, unsigned short) override {
        std::vector<HidApiDeviceInfo> out;
        if (vendorId != 0x2E8A) return out;
        for (auto& d : devices) out.push_back({d->path, 0xFF00});
        return out;
    }
    std::unique_ptr<HidApiDevice> openPath(const std::string& path) override {
        for (auto& d : devices)
            if (d->path == path) return std::make_unique<PacedHandle>(*d);
        return nullptr;
    }
    std::vector<std::unique_ptr<PacedDevice>> devices;
};

// Every value a record stored, with when: the reader thread appends, the bench reads after
// the reader has stopped.
struct StoreLog {
    std::vector<std::pair<Clock::time_point, int>> stores;
    std::unique_ptr<of::priv::AbstractEventToken> token;
};

// Ages in whole microseconds, the last bin holding everything from a second on.
struct AgeHistogram {
    std::vector<uint64_t> bins = std::vector<uint64_t>(1000001, 0);
    uint64_t total = 0;
    void add(Clock::duration age) {
        int64_t us = std::chrono::duration_cast<std::chrono::microseconds>(age).count();
        bins[static_cast<size_t>(std::clamp<int64_t>(us, 0, 1000000))]++;
        ++total;
    }
    double quantileMs(double q) const {
        uint64_t wanted = static_cast<uint64_t>(q * static_cast<double>(total));
        uint64_t seen = 0;
        for (size_t us = 0; us < bins.size(); ++us) {
            seen += bins[us];
            if (seen > wanted) return static_cast<double>(us) / 1000.0;
        }
        return 1000.0;
    }
};

// rates: reports a second of each device, 0 for a silent one. The age is measured for every
// device at 1000 a second.
void UsbReaderAge(benchmark::State& state, std::vector<int> rates) {
    PacedHid hid(rates);
    std::vector<StoreLog> logs(rates.size());
    std::streambuf* coutBuf = std::cout.rdbuf();
    std::ostringstream quiet;
    std::cout.rdbuf(quiet.rdbuf());  // the enumerator's lines, the records' labels
    auto usb = std::make_unique<OakhollowUsb>();
    usb->setHidApi(hid);
    usb->usbListener.startLibrary();
    usb->usbListener.pass();
    usb->refresh();
    std::cout.rdbuf(coutBuf);
    std::vector<Oakhollow*> records = usb->records();
    if (records.size() != rates.size()) {
        state.SkipWithError("not every device got a record");
        return;
    }
    for (Oakhollow* record : records) {
        size_t i = static_cast<size_t>(std::stoi(record->name.substr(5)));
        logs[i].stores.reserve(1 << 16);
        StoreLog* log = &logs[i];
        logs[i].token = record->value.newListener([log](int& v) { log->stores.emplace_back(Clock::now(), v); });
    }

    // The devices start together, a fraction of a period apart, once the reader runs.
    const Clock::time_point start = Clock::now() + std::chrono::milliseconds(2);
    for (size_t i = 0; i < hid.devices.size(); ++i) {
        PacedDevice& d = *hid.devices[i];
        d.start(start + d.period * static_cast<int64_t>(i) / static_cast<int64_t>(hid.devices.size()));
    }
    usb->startThread();
    for (auto _ : state) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const Clock::time_point end = Clock::now();
    usb->stop();

    // The age every 10 µs from the first report of each measured device to the end.
    AgeHistogram ages;
    uint64_t made = 0, dropped = 0;
    for (size_t i = 0; i < rates.size(); ++i) {
        if (rates[i] != 1000) continue;
        PacedDevice& d = *hid.devices[i];
        std::lock_guard<std::mutex> lock(d.queueMutex);
        d.makeDue(end);
        made += d.next;
        dropped += d.dropped;
        const auto& stores = logs[i].stores;
        size_t s = 0;
        bool held = false;
        uint32_t heldReport = 0;
        for (Clock::time_point t = d.madeAt(0); t < end; t += std::chrono::microseconds(10)) {
            while (s < stores.size() && stores[s].first <= t) {
                // Raw values are 16 bits: the report number is the first one since the held one
                // that ends in those bits.
                uint32_t bits = static_cast<uint32_t>(stores[s].second);
                uint32_t base = held ? heldReport : 0;
                heldReport = base + ((bits - base) & 0xFFFF);
                held = true;
                ++s;
            }
            // Before the first store the record holds nothing newer than the start.
            ages.add(t - (held ? d.madeAt(heldReport) : d.madeAt(0)));
        }
    }
    state.counters["age_median_ms"] = ages.quantileMs(0.5);
    state.counters["age_p99_ms"] = ages.quantileMs(0.99);
    state.counters["dropped_pct"] = made ? 100.0 * static_cast<double>(dropped) / static_cast<double>(made) : 0.0;
}
}  // namespace

BENCHMARK_CAPTURE(UsbReaderAge, one_device, std::vector<int>{1000})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UsbReaderAge, other_silent, std::vector<int>{1000, 0})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UsbReaderAge, other_at_250, std::vector<int>{1000, 250})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(UsbReaderAge, twenty_devices, std::vector<int>(20, 1000))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
