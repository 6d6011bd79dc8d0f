#include "Kettlefin1Listener.h"

#include <arpa/inet.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <limits>
#include <vector>

#include <nlohmann/json.hpp>

#include "JsonFields.h"

namespace {

using nlohmann::json;
using JsonFields::findMember;
using JsonFields::readInt32;
using JsonFields::readText;

const unsigned short kLinkPort = 3002;
const char* const kCompanionHost = "127.0.0.1";
const unsigned short kCompanionPort = 3003;
// Longer datagrams are dropped by the receive itself.
const int kBufferSize = 1000;

bool isLoopback(const std::string& address) {
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
    return (ntohl(parsed.s_addr) >> 24) == 127;
}

}  // namespace

const char* const Kettlefin1Listener::programPath = "ridovoraredovera-win32-x64/ridovoraredovera.exe";

void Kettlefin1Listener::start() {
    std::string path = baseDirectory.empty() ? std::string(programPath) : baseDirectory + "/" + programPath;
    // No shell and no search path: the program is exactly this file. The child inherits no
    // descriptor of ours beyond the standard three. It is killed should the starting thread
    // end first; that is the main thread (EncoderManager::setup runs in ofApp::setup), which
    // lives as long as the program, so the companion never outlives a server killed outright.
    int error = processInfo.start(path);
    if (error != 0) {
        std::printf("CreateProcess failed (%d).\n", error);
        std::fflush(stdout);
        return;
    }
    socket.Create();
    // The companion program talks to us over loopback only; nothing else may reach the port.
    socket.BindOnInterface(kLinkPort, "127.0.0.1");
    socket.SetNonBlocking(true);
    // Without a socket every poll would only report the missing socket.
    linkOpen = socket.HasSocket();
}

void Kettlefin1Listener::stop() { processInfo.terminate(); }

void Kettlefin1Listener::update() {
    if (!linkOpen) return;
    char buffer[kBufferSize];
    int received = socket.Receive(buffer, kBufferSize);
    if (received > 0) {
        std::string address;
        int port = 0;
        if (socket.GetRemoteAddress(address, port)) handleDatagram(buffer, static_cast<size_t>(received), address);
    }
    sendPendingCommands();
}

void Kettlefin1Listener::handleDatagram(const char* bytes, size_t length, const std::string& senderAddress) {
    if (!isLoopback(senderAddress)) return;
    // The text ends at the first NUL or at the datagram's end; nothing past it is read.
    const void* nul = std::memchr(bytes, '\0', length);
    size_t textLength = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
    json message = json::parse(bytes, bytes + textLength, nullptr, false);
    if (message.is_discarded()) return;

    std::string id, type;
    if (!readText(message, "id", id)) return;
    if (!readText(message, "type", type)) return;

    if (type == "connectReport") {
        std::lock_guard<std::mutex> lock(devicesMutex);
        // A repeated id adds another record; the hub lists only the first of a name.
        if (devices.size() >= maxDevices) {
            if (!limitReported) {
                std::cout << "Network encoder limit of " << maxDevices << " reached; new encoders are ignored"
                          << std::endl;
                limitReported = true;
            }
            return;
        }
        devices.emplace_back();
        devices.back().name = id;
    } else if (type == "encoderReport") {
        std::lock_guard<std::mutex> lock(devicesMutex);
        bool haveValue = false;
        int32_t value = 0;
        for (auto& device : devices) {
            if (device.name != id) continue;
            // Read only when a record has the id; a bad value drops the message.
            if (!haveValue && !readInt32(message, "value", value)) return;
            haveValue = true;
            device.value.set(value);
        }
    }
}

void Kettlefin1Listener::sendPendingCommands() {
    std::vector<std::string> commands;
    {
        std::lock_guard<std::mutex> lock(devicesMutex);
        for (auto& device : devices) {
            std::string command = device.takePendingCommand();
            if (!command.empty()) commands.push_back(std::move(command));
        }
    }
    // Results are not acted on: a failed send is logged and the command is not sent again.
    for (const auto& command : commands) {
        socket.Connect(kCompanionHost, kCompanionPort);
        socket.Send(command.data(), static_cast<int>(command.size()));
    }
}

std::vector<Kettlefin1*> Kettlefin1Listener::records() {
    std::lock_guard<std::mutex> lock(devicesMutex);
    std::vector<Kettlefin1*> out;
    out.reserve(devices.size());
    for (auto& device : devices) out.push_back(&device);
    return out;
}
