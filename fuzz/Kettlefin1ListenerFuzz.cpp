// One datagram of the companion program into the link's handler, as from a loopback sender:
// at most 1000 bytes (a longer one is dropped before the handler). An encoder is announced
// first, as the companion program does, so that reports have a record to reach. Then every
// record's two commands are built and read back: each must be one compact JSON object that
// names its record.
#include <cstddef>
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "FuzzCheck.h"
#include "Kettlefin1Listener.h"

namespace {

const size_t kDatagramLimit = 1000;
const char* const kLoopback = "127.0.0.1";

void checkCommand(const std::string& text, const std::string& id, const char* type, bool value) {
    nlohmann::json command = nlohmann::json::parse(text, nullptr, false);
    FUZZ_CHECK(!command.is_discarded());
    FUZZ_CHECK(command.is_object() && command.size() == 3);
    FUZZ_CHECK(command.dump() == text);  // compact, keys in order
    FUZZ_CHECK(command["id"].is_string() && command["id"].get<std::string>() == id);
    FUZZ_CHECK(command["type"] == type);
    FUZZ_CHECK(command["value"] == value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kDatagramLimit) return 0;

    Kettlefin1Listener link;
    const std::string announce = R"({"id":"enc-1","type":"connectReport"})";
    link.handleDatagram(announce.data(), announce.size(), kLoopback);
    link.handleDatagram(reinterpret_cast<const char*>(data), size, kLoopback);

    // One datagram adds at most one record, and the first one stays.
    FUZZ_CHECK(link.devices.size() == 1 || link.devices.size() == 2);
    FUZZ_CHECK(link.devices.front().name == "enc-1");

    for (Kettlefin1& device : link.devices) {
        bool unused = false;
        device.blackout(unused);
        checkCommand(device.takePendingCommand(), device.name, "blackout", true);
        device.blink(unused);
        checkCommand(device.takePendingCommand(), device.name, "flashLED", true);
        FUZZ_CHECK(device.takePendingCommand().empty());
    }
    return 0;
}
