#include "Mirva2Listener.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

#include <nlohmann/json.hpp>

#include "Base64Encoding.h"
#include "JsonFields.h"
#include "ofxNetworkUtils.h"
#include "ofUtils.h"

namespace {

using nlohmann::json;
using JsonFields::findMember;
using JsonFields::readInt32;
using JsonFields::readText;

const char* const kGroup = "236.12.12.12";
const unsigned short kPort = 60607;
// Longer datagrams are dropped by the receive itself.
const int kBufferSize = 1000;
const char* const kFreeRun = "Free Run";
const char* const kEncoderProtocol = "Teska Encoder";
// "$g" and a line feed: the poll packet the sources send to their encoders.
const char kPollBytes[] = {0x24, 0x67, 0x0A};

// The device's answer to the poll packet: Base64 of ASCII digits. Text outside the alphabet
// leaves nothing usable and reads as 0.
int32_t decodeReading(const std::string& data) {
    std::string bytes;
    if (!ofx::IO::Base64Encoding::decode(data, bytes)) return 0;
    return ofToInt(bytes);
}

}  // namespace

std::string Mirva2Listener::protocolDefinition() {
    std::string poll = ofx::IO::Base64Encoding::encode(std::string(kPollBytes, sizeof(kPollBytes)));
    json definition = {
        {"EOF", "Cg=="},
        {"HostApplication", "MIRVA Server"},
        {"PollPacket", poll},
        {"ProtocolName", kEncoderProtocol},
        {"ProtocolType", "rs232"},
        {"ProtocolVersion", "2.0.0"},
        {"SendCondition", 0},
        {"StartPacket", poll},
        {"type", "protocol_definition"},
    };
    return definition.dump();
}

void Mirva2Listener::setup(std::string interfaceIp) {
    open(interfaceIp);
    announce();
}

bool Mirva2Listener::open(const std::string& interfaceIp) {
    // The wrapper logs each failure; the caller decides what a failure on a chosen interface
    // means. A socket is bound once, so a move takes fresh ones.
    sender.Close();
    receiver.Close();
    sender.Create();
    receiver.Create();
    receiver.SetNonBlocking(true);
    receiver.SetReuseAddress(true);
    sender.SetReuseAddress(true);
    // The receiver is bound to every address and joins the group on the chosen interface:
    // on Linux a socket bound to a unicast address gets no multicast datagrams at all.
    joined = receiver.Bind(kPort) && receiver.JoinMcast(kGroup, interfaceIp.c_str());
    if (!joined && interfaceIp == "0.0.0.0")
        std::cout << "Mirva 2 group " << kGroup << " not joined: no Mirva 2 source can be heard" << std::endl;
    const bool aimed = sender.ConnectMcast(kGroup, kPort, interfaceIp.c_str());
    return joined && aimed;
}

void Mirva2Listener::announce() {
    std::string localAddress;
    int localPort = 0;
    sender.GetLocalAddress(localAddress, localPort);
    std::cout << "listening on " << localAddress << std::endl;
    sendProtocolDefinition();
}

void Mirva2Listener::sendProtocolDefinition() {
    std::string text = protocolDefinition();
    const int length = static_cast<int>(text.size());
    int error = 0;
    int sent = sender.SendUnlogged(text.data(), length, error);
    if (sent < 0 && onGroupSendFailed && onGroupSendFailed()) sent = sender.SendUnlogged(text.data(), length, error);
    // Without a socket there is nothing to report: its creation was.
    if (sent < 0 && sender.HasSocket()) logNetworkError(error, __LINE__);
    std::cout << sent << std::endl;
}

void Mirva2Listener::update() {
    // A socket that could not be opened was reported at set-up; asking it on every pass of the
    // hub thread would flood the console.
    if (!receiver.HasSocket()) return;
    char buffer[kBufferSize];
    int received = receiver.Receive(buffer, kBufferSize);
    if (received <= 0) return;
    std::string address;
    int port = 0;
    receiver.GetRemoteAddress(address, port);
    handleDatagram(buffer, static_cast<size_t>(received), address);
}

void Mirva2Listener::handleDatagram(const char* bytes, size_t length, const std::string& senderAddress) {
    // The text ends at the first NUL or at the datagram's end; nothing past it is read.
    const void* nul = std::memchr(bytes, '\0', length);
    size_t textLength = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : length;
    json message = json::parse(bytes, bytes + textLength, nullptr, false);
    if (message.is_discarded()) return;

    // Every field is read before it is used: a missing or mistyped one ends the handling of
    // this datagram, keeping what it already changed.
    std::string type;
    if (!readText(message, "type", type)) return;

    if (type == "device_announcement") {
        std::cout << "New Device Connected" << std::endl;
        sendProtocolDefinition();
    } else if (type == "zarn_encoder") {
        int32_t reading = 0;
        std::string deviceName, timecodeText;
        if (!readInt32(message, "RawValue", reading)) return;
        if (!readText(message, "DeviceName", deviceName)) return;
        if (!readText(message, "Timecode", timecodeText)) return;
        setTimecode(timecodeText);
        storeReading(deviceName + "@" + senderAddress, reading);
    } else if (type == "device_report") {
        std::vector<const json*> entries;
        const json* interfaces = findMember(message, "interfaces");
        if (interfaces == nullptr || interfaces->is_null()) {
            // no entry
        } else if (interfaces->is_array() || interfaces->is_object()) {
            // An object's members come in ascending byte order of their keys.
            for (const auto& entry : *interfaces) entries.push_back(&entry);
        } else {
            entries.push_back(interfaces);  // one entry that is not an object
        }
        int position = 0;
        for (const json* entry : entries) {
            ++position;
            std::string protocol, timecodeText, sentCommand, data;
            if (!readText(*entry, "Protocol", protocol)) return;
            if (protocol != kEncoderProtocol) continue;
            if (!readText(message, "Timecode", timecodeText)) return;
            setTimecode(timecodeText);
            if (!readText(*entry, "sentCommand", sentCommand)) return;
            if (sentCommand != "JGcK") continue;
            if (!readText(*entry, "Data", data)) return;
            storeReading(std::to_string(position) + "@" + senderAddress, decodeReading(data));
        }
    }
}

void Mirva2Listener::setTimecode(const std::string& text) {
    timecode = text;
    timecodeMode = text != kFreeRun;
}

void Mirva2Listener::storeReading(const std::string& key, int32_t reading) {
    auto known = devices.find(key);
    if (known != devices.end()) {
        known->second.value.set(reading);
        return;
    }
    if (devices.size() >= maxDevices) {
        if (!limitReported) {
            std::cout << "Mirva 2 source limit of " << maxDevices << " reached; new sources are ignored"
                      << std::endl;
            limitReported = true;
        }
        return;
    }
    // Built in its final place: records never move.
    EncoderObject& record = devices.try_emplace(key).first->second;
    record.name = key;
    record.value.set(reading);
    newDeviceKeys.push_back(key);
    newDevicesPending = true;
}
