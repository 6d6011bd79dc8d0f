#include "Kettlefin1.h"

#include <nlohmann/json.hpp>

namespace {

// {"id":...,"type":...,"value":...}: compact, keys in ascending order.
std::string commandText(const std::string& id, const char* type, bool value) {
    nlohmann::json command = {{"id", id}, {"type", type}, {"value", value}};
    // The id came through the JSON parser and is valid UTF-8; replacing keeps a command of
    // the GUI thread from ever throwing should that change.
    return command.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

Kettlefin1::Kettlefin1() { ok.setName("Receiving##" + randomIdSuffix()); }

void Kettlefin1::blackout(bool&) {
    std::lock_guard<std::mutex> lock(commandMutex);
    blackoutState = blackoutState ? 0 : 1;
    pendingCommand = commandText(name, "blackout", blackoutState != 0);
}

void Kettlefin1::blink(bool&) {
    std::lock_guard<std::mutex> lock(commandMutex);
    flashState = flashState ? 0 : 1;
    pendingCommand = commandText(name, "flashLED", flashState != 0);
}

std::string Kettlefin1::takePendingCommand() {
    std::lock_guard<std::mutex> lock(commandMutex);
    std::string command;
    command.swap(pendingCommand);
    return command;
}
