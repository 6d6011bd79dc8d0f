// One datagram into the Mirva 2 listener, as the receive on port 60607 hands it over: at most
// 1000 bytes (a longer one is dropped before the handler). The listener has no socket, so its
// answer to "device_announcement" goes nowhere. The datagram is handled twice from one sender,
// the second time finding the records the first one created.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "FuzzCheck.h"
#include "Mirva2Listener.h"

namespace {

const size_t kDatagramLimit = 1000;
const char* const kSender = "10.0.0.7";

// What the hub relies on after every update: each record created is pending exactly once, the
// flag says whether any is, and the timecode mode follows the timecode text.
void checkListener(const Mirva2Listener& listener) {
    std::set<std::string> pending(listener.newDeviceKeys.begin(), listener.newDeviceKeys.end());
    FUZZ_CHECK(pending.size() == listener.newDeviceKeys.size());
    FUZZ_CHECK(pending.size() == listener.devices.size());
    for (const auto& [key, record] : listener.devices) {
        FUZZ_CHECK(pending.count(key) == 1);
        FUZZ_CHECK(record.name == key);
        FUZZ_CHECK(key.size() >= 9 && key.compare(key.size() - 9, 9, "@10.0.0.7") == 0);
    }
    FUZZ_CHECK(listener.newDevicesPending == !listener.newDeviceKeys.empty());
    FUZZ_CHECK(listener.timecodeMode == (listener.timecode != "Free Run"));
    FUZZ_CHECK(listener.devices.size() <= Mirva2Listener::maxDevices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kDatagramLimit) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);

    Mirva2Listener listener;
    listener.handleDatagram(bytes, size, kSender);
    checkListener(listener);

    // The same report again updates the records it created and creates none.
    const size_t created = listener.devices.size();
    listener.handleDatagram(bytes, size, kSender);
    checkListener(listener);
    FUZZ_CHECK(listener.devices.size() == created);
    return 0;
}
