// A stand-in for the HID library, for the end-to-end tests: loaded with LD_PRELOAD into the
// shipped program, it defines the hid_* functions the program imports and serves encoders
// that a test plugs, turns and unplugs through files in the folder named by
// MIRVA_HID_STANDIN_DIR. It behaves as Linux's hidraw does where the program can tell:
//   - each open handle queues at most 64 input reports; while its queue is full, new reports
//     are dropped;
//   - a device gets the lowest free /dev/hidrawN; a number is free again once its device is
//     gone and no handle on it is open (so a spare plugged after an unplug, once the program
//     closed its handle, gets the old device's path);
//   - a device without a serial number gives an empty serial text;
//   - once a device is unplugged, every call on a handle opened to it fails;
//   - a failed open sets errno and the text of hid_error with no device as hidapi 0.13.1's
//     hidraw backend does ("Failed to open a device with path '...': " and errno's text).
//
// The folder:
//   devices      written by the test, replaced whole (write beside it, then rename): one
//                plugged device a line, "NAME SERIAL VALUE RATE STEP [denied]". NAME is the
//                test's name for the physical device, SERIAL its serial number ("-" for none),
//                VALUE the raw position of its next report, RATE its reports a second (0:
//                silent) and STEP the change of the position from one report to the next.
//                "denied": its node is not the user's, as without the udev rule, so every open
//                fails with EACCES. A name that leaves the list is unplugged; one that comes
//                back is plugged anew. A changed line for a plugged name keeps its path and
//                reports from VALUE on (and opens once "denied" is gone).
//   paths        written by the stand-in after every change: "PATH NAME OPEN STATE" for every
//                number in use, OPEN the handles open on it, STATE "plugged" or "gone".
//   reports.log  "TIME NAME VALUE QUEUED DROPPED" for every report made: the time (seconds
//                since the epoch), the position, and how many open handles queued it and how
//                many dropped it as full.
//   writes.log   "TIME NAME PATH BYTES" for every write (the bytes in hex). A write
//                {0x00, 0xFF, STATE, ...} sets the state byte the device reports from then on.
// A report is {0x00, STATE, VALUE >> 8, VALUE & 0xFF}, the device's ids 0x2E8A/0xF00A.
#include <hidapi.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

const size_t kQueueLimit = 64;  // as hidraw's per-handle list
const unsigned short kVendorId = 0x2E8A;
const unsigned short kProductId = 0xF00A;
const auto kPollInterval = std::chrono::milliseconds(2);
const auto kFlushInterval = std::chrono::milliseconds(20);
const auto kMostBehind = std::chrono::milliseconds(100);  // a longer stall skips reports
const wchar_t* const kGone = L"device disconnected";

struct Device {
    std::string name;
    std::wstring serial;
    int number = -1;  // the N of /dev/hidrawN
    bool plugged = true;
    bool denied = false;  // every open fails with EACCES
    unsigned value = 0;
    unsigned rate = 0;
    int step = 0;
    unsigned char state = 0;
    Clock::time_point due;
    std::string line;  // the control line it was plugged or last set with
};

}  // namespace

struct hid_device_ {
    std::shared_ptr<Device> device;
    std::deque<std::vector<unsigned char>> reports;
};

namespace {

double epochNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string pathOf(int number) { return "/dev/hidraw" + std::to_string(number); }

class Standin {
public:
    void start() {
        std::lock_guard<std::mutex> lock(standinMutex);
        if (running) return;
        const char* dir = std::getenv("MIRVA_HID_STANDIN_DIR");
        folder = dir ? dir : "";
        if (folder.empty()) std::fprintf(stderr, "hidapi stand-in: MIRVA_HID_STANDIN_DIR is not set, no devices\n");
        running = true;
        driver = std::thread([this] { drive(); });
    }
    void stop() {
        {
            std::lock_guard<std::mutex> lock(standinMutex);
            if (!running) return;
            running = false;
        }
        driver.join();
    }

    hid_device_info* enumerate(unsigned short vendorId, unsigned short productId) {
        std::lock_guard<std::mutex> lock(standinMutex);
        hid_device_info* first = nullptr;
        hid_device_info** last = &first;
        if ((vendorId != 0 && vendorId != kVendorId) || (productId != 0 && productId != kProductId)) return nullptr;
        for (const auto& entry : byNumber) {
            const Device& device = *entry.second;
            if (!device.plugged) continue;
            auto* info = static_cast<hid_device_info*>(std::calloc(1, sizeof(hid_device_info)));
            info->path = strdup(pathOf(device.number).c_str());
            info->vendor_id = kVendorId;
            info->product_id = kProductId;
            info->serial_number = wcsdup(device.serial.c_str());
            info->manufacturer_string = wcsdup(L"");
            info->product_string = wcsdup(L"");
            info->usage_page = 0xFF00;
            info->usage = 1;
            info->bus_type = HID_API_BUS_USB;
            *last = info;
            last = &info->next;
        }
        return first;
    }

    // Null with the errno of the failure in error.
    hid_device* open(const char* path, int& error) {
        std::lock_guard<std::mutex> lock(standinMutex);
        error = ENOENT;
        for (const auto& entry : byNumber)
            if (entry.second->plugged && pathOf(entry.first) == path) {
                if (entry.second->denied) {
                    error = EACCES;
                    break;
                }
                auto* handle = new hid_device_{entry.second, {}};
                handles.insert(handle);
                writePaths();
                return handle;
            }
        const std::string text = std::string("Failed to open a device with path '") + path + "': " + std::strerror(error);
        globalError = texts.insert(std::wstring(text.begin(), text.end())).first->c_str();
        return nullptr;
    }

    void close(hid_device* handle) {
        std::lock_guard<std::mutex> lock(standinMutex);
        handles.erase(handle);
        delete handle;
        releaseNumbers();
        writePaths();
    }

    int read(hid_device* handle, unsigned char* data, size_t length, int milliseconds) {
        std::unique_lock<std::mutex> lock(standinMutex);
        auto ready = [&] { return !handle->reports.empty() || !handle->device->plugged; };
        if (milliseconds < 0)
            reportQueued.wait(lock, ready);
        else if (milliseconds > 0)
            reportQueued.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
        if (!handle->device->plugged) {
            lastError = kGone;
            return -1;
        }
        if (handle->reports.empty()) return 0;
        const std::vector<unsigned char> report = std::move(handle->reports.front());
        handle->reports.pop_front();
        const size_t n = std::min(length, report.size());
        std::memcpy(data, report.data(), n);
        return static_cast<int>(n);
    }

    int write(hid_device* handle, const unsigned char* data, size_t length) {
        std::string line;
        {
            std::lock_guard<std::mutex> lock(standinMutex);
            Device& device = *handle->device;
            if (!device.plugged) {
                lastError = kGone;
                return -1;
            }
            if (length >= 3 && data[0] == 0x00 && data[1] == 0xFF) device.state = data[2];
            char head[160];
            std::snprintf(head, sizeof head, "%.6f %s %s ", epochNow(), device.name.c_str(),
                          pathOf(device.number).c_str());
            line = head;
            for (size_t i = 0; i < length; ++i) {
                char hex[3];
                std::snprintf(hex, sizeof hex, "%02x", data[i]);
                line += hex;
            }
            line += '\n';
        }
        appendFile("writes.log", line);
        return static_cast<int>(length);
    }

    int serial(hid_device* handle, wchar_t* text, size_t maxLength) {
        std::lock_guard<std::mutex> lock(standinMutex);
        if (!handle->device->plugged) {
            lastError = kGone;
            return -1;
        }
        if (maxLength == 0) return -1;
        std::wcsncpy(text, handle->device->serial.c_str(), maxLength);
        text[maxLength - 1] = 0;
        return 0;
    }

    const wchar_t* error(hid_device* handle) {
        std::lock_guard<std::mutex> lock(standinMutex);
        return handle ? lastError : globalError;
    }

private:
    // The stand-in's own thread: takes each new control file and makes every due report.
    void drive() {
        std::string logged;
        Clock::time_point nextPoll = Clock::now(), nextFlush = Clock::now() + kFlushInterval;
        for (;;) {
            Clock::time_point wake;
            {
                std::lock_guard<std::mutex> lock(standinMutex);
                if (!running) break;
                const Clock::time_point now = Clock::now();
                if (now >= nextPoll) {
                    takeControlFile();
                    nextPoll = now + kPollInterval;
                }
                bool queued = false;
                for (auto& entry : byNumber) {
                    Device& device = *entry.second;
                    if (!device.plugged || device.rate == 0) continue;
                    const auto period = std::chrono::nanoseconds(1000000000 / device.rate);
                    if (now - device.due > kMostBehind) device.due = now;
                    while (device.due <= now) {
                        report(device, logged);
                        queued = true;
                        device.due += period;
                    }
                }
                if (queued) reportQueued.notify_all();
                wake = nextPoll;
                for (auto& entry : byNumber)
                    if (entry.second->plugged && entry.second->rate > 0) wake = std::min(wake, entry.second->due);
            }
            if (Clock::now() >= nextFlush && !logged.empty()) {
                appendFile("reports.log", logged);
                logged.clear();
                nextFlush = Clock::now() + kFlushInterval;
            }
            std::this_thread::sleep_until(wake);
        }
        if (!logged.empty()) appendFile("reports.log", logged);
    }

    // One report of the device into every handle open on it; standinMutex held.
    void report(Device& device, std::string& logged) {
        const unsigned value = device.value & 0xFFFF;
        const std::vector<unsigned char> bytes = {0x00, device.state, static_cast<unsigned char>(value >> 8),
                                                  static_cast<unsigned char>(value & 0xFF)};
        int queued = 0, dropped = 0;
        for (hid_device* handle : handles) {
            if (handle->device.get() != &device) continue;
            if (handle->reports.size() >= kQueueLimit) {
                ++dropped;
                continue;
            }
            handle->reports.push_back(bytes);
            ++queued;
        }
        char line[160];
        std::snprintf(line, sizeof line, "%.6f %s %u %d %d\n", epochNow(), device.name.c_str(), value, queued, dropped);
        logged += line;
        device.value = static_cast<unsigned>(static_cast<int>(device.value) + device.step) & 0xFFFF;
    }

    // Takes the control file when its text changed; standinMutex held. It is a few lines,
    // read whole at every look, so that no two versions can pass for one.
    void takeControlFile() {
        if (folder.empty()) return;
        const std::string file = folder + "/devices";
        std::ifstream whole(file);
        if (!whole) return;
        std::stringstream text;
        text << whole.rdbuf();
        if (text.str() == controlText) return;
        controlText = text.str();

        std::istringstream in(controlText);
        std::map<std::string, std::string> wanted;  // name -> line
        std::vector<std::string> order;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            if (!(fields >> name) || name[0] == '#') continue;
            if (wanted.emplace(name, line).second) order.push_back(name);
        }

        bool changed = false;
        for (auto& entry : byNumber) {
            Device& device = *entry.second;
            if (device.plugged && wanted.count(device.name) == 0) {
                device.plugged = false;
                changed = true;
            }
        }
        for (const std::string& name : order) {
            const std::string& text = wanted[name];
            std::shared_ptr<Device> device = pluggedNamed(name);
            if (device && device->line == text) continue;
            std::istringstream fields(text);
            std::string ignored, serial;
            unsigned value = 0, rate = 0;
            int step = 0;
            fields >> ignored >> serial >> value >> rate >> step;
            std::string access;
            if (!fields || (fields >> access && access != "denied")) {
                std::fprintf(stderr, "hidapi stand-in: bad line in %s: %s\n", file.c_str(), text.c_str());
                continue;
            }
            if (!device) {
                device = std::make_shared<Device>();
                device->name = name;
                device->serial = serial == "-" ? std::wstring() : std::wstring(serial.begin(), serial.end());
                device->number = freeNumber();
                byNumber[device->number] = device;
            }
            device->line = text;
            device->denied = access == "denied";
            device->value = value & 0xFFFF;
            device->rate = rate;
            device->step = step;
            device->due = Clock::now();
            changed = true;
        }
        if (changed) {
            releaseNumbers();
            writePaths();
            reportQueued.notify_all();  // a blocked read of an unplugged device fails now
        }
    }

    std::shared_ptr<Device> pluggedNamed(const std::string& name) {
        for (auto& entry : byNumber)
            if (entry.second->plugged && entry.second->name == name) return entry.second;
        return nullptr;
    }

    int freeNumber() const {
        int n = 0;
        while (byNumber.count(n)) ++n;
        return n;
    }

    // A gone device's number stays taken while a handle on it is open.
    void releaseNumbers() {
        for (auto it = byNumber.begin(); it != byNumber.end();) {
            bool open = false;
            for (hid_device* handle : handles) open = open || handle->device == it->second;
            if (!it->second->plugged && !open)
                it = byNumber.erase(it);
            else
                ++it;
        }
    }

    void writePaths() {
        if (folder.empty()) return;
        std::string text;
        for (const auto& entry : byNumber) {
            int open = 0;
            for (hid_device* handle : handles) open += handle->device == entry.second ? 1 : 0;
            text += pathOf(entry.first) + " " + entry.second->name + " " + std::to_string(open) + " " +
                    (entry.second->plugged ? "plugged" : "gone") + "\n";
        }
        const std::string file = folder + "/paths";
        const std::string temporary = file + ".new";
        {
            std::ofstream out(temporary, std::ios::trunc);
            out << text;
        }
        std::rename(temporary.c_str(), file.c_str());
    }

    void appendFile(const char* name, const std::string& text) {
        if (folder.empty()) return;
        std::ofstream out(folder + "/" + name, std::ios::app);
        out << text;
    }

    std::mutex standinMutex;  // everything below, and every handle's queue
    std::condition_variable reportQueued;
    bool running = false;
    std::thread driver;
    std::string folder;
    std::string controlText;
    std::map<int, std::shared_ptr<Device>> byNumber;  // the numbers in use
    std::set<hid_device*> handles;
    const wchar_t* lastError = L"Success";  // a text of the stand-in's own, never freed
    const wchar_t* globalError = L"Success";  // that of the calls without a device: one of texts
    std::set<std::wstring> texts;  // the failed opens' texts, kept so that no pointer given out dangles
};

Standin& standin() {
    static Standin* instance = new Standin;  // never destroyed: calls may come during exit
    return *instance;
}

}  // namespace

extern "C" {

int HID_API_EXPORT HID_API_CALL hid_init(void) {
    standin().start();
    return 0;
}

int HID_API_EXPORT HID_API_CALL hid_exit(void) {
    standin().stop();
    return 0;
}

struct hid_device_info HID_API_EXPORT* HID_API_CALL hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    standin().start();
    return standin().enumerate(vendor_id, product_id);
}

void HID_API_EXPORT HID_API_CALL hid_free_enumeration(struct hid_device_info* devs) {
    while (devs) {
        hid_device_info* next = devs->next;
        std::free(devs->path);
        std::free(devs->serial_number);
        std::free(devs->manufacturer_string);
        std::free(devs->product_string);
        std::free(devs);
        devs = next;
    }
}

HID_API_EXPORT hid_device* HID_API_CALL hid_open_path(const char* path) {
    standin().start();
    if (!path) return nullptr;
    int error = 0;
    hid_device* handle = standin().open(path, error);
    if (!handle) errno = error;
    return handle;
}

int HID_API_EXPORT_CALL hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return standin().serial(dev, string, maxlen);
}

int HID_API_EXPORT HID_API_CALL hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    return standin().read(dev, data, length, milliseconds);
}

int HID_API_EXPORT HID_API_CALL hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    return standin().write(dev, data, length);
}

HID_API_EXPORT const wchar_t* HID_API_CALL hid_error(hid_device* dev) { return standin().error(dev); }

void HID_API_EXPORT HID_API_CALL hid_close(hid_device* dev) {
    if (dev) standin().close(dev);
}

}  // extern "C"
