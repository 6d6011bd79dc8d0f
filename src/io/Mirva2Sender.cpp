#include "Mirva2Sender.h"

#include "ofxNetworkUtils.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>

#include <nlohmann/json.hpp>

#include "ofLog.h"

namespace {

// The mapped members, with the sample field that fills each. The JSON is first written with
// a 0 in their place, then each 0 is replaced by the value's text (nlohmann's own double
// output is not always the shortest round-trip text).
struct MappedMember {
    const char* placeholder;  // the member as nlohmann writes it with the value 0
    float Sample::*field;
};
const MappedMember kMappedMembers[] = {
    {",\"focalLengthMapped\":0,", &Sample::zoomMapped},
    {",\"focusMapped\":0,", &Sample::focusMapped},
    {",\"irisMapped\":0,", &Sample::irisMapped},
};

}  // namespace

std::string encoderDataNumber(double value) {
    if (!std::isfinite(value)) return "null";
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char text[64];
    double magnitude = std::fabs(value);
    std::chars_format format =
        magnitude >= 1e-4 && magnitude < 1e15 ? std::chars_format::fixed : std::chars_format::scientific;
    // Without a precision, to_chars gives the shortest text that reads back as the value.
    std::to_chars_result result = std::to_chars(text, text + sizeof(text), value, format);
    std::string number(text, result.ptr);
    if (format == std::chars_format::fixed && number.find('.') == std::string::npos) number += ".0";
    return number;
}

std::string encoderDataJson(const Sample& sample, const std::string& timestamp) {
    // The object is built once per thread and only its values change from sample to sample:
    // building it anew costs more than writing it.
    static thread_local nlohmann::json message = {{"encoder_data",
                                                   {
                                                       {"cameraName", ""},
                                                       {"focalLengthMapped", 0},
                                                       {"focalLengthRaw", 0},
                                                       {"focusMapped", 0},
                                                       {"focusRaw", 0},
                                                       {"irisMapped", 0},
                                                       {"irisRaw", 0},
                                                       {"timestamp", ""},
                                                       {"type", "encoder_data"},
                                                   }}};
    nlohmann::json& inner = message["encoder_data"];
    inner["cameraName"].get_ref<std::string&>() = sample.cameraName;
    inner["focalLengthRaw"] = sample.zoomRaw;
    inner["focusRaw"] = sample.focusRaw;
    inner["irisRaw"] = sample.irisRaw;
    inner["timestamp"].get_ref<std::string&>() = timestamp;

    std::string text;
    try {
        text = message.dump();
    } catch (const nlohmann::json::exception&) {
        return std::string();  // a camera name that is not valid UTF-8 cannot be written
    }
    // Inside the escaped camera name every quotation mark follows a backslash, so these
    // members cannot be found there.
    for (const MappedMember& member : kMappedMembers) {
        size_t length = std::strlen(member.placeholder);
        size_t at = text.find(member.placeholder, 0, length);
        if (at == std::string::npos) continue;
        size_t zero = at + length - 2;
        text.replace(zero, 1, encoderDataNumber(sample.*member.field));
    }
    return text;
}

std::string encoderDataTimestamp(std::time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    char text[64];
    size_t length = std::strftime(text, sizeof(text), "%FT%TZ", &local);
    return std::string(text, length);
}

Mirva2Sender::Mirva2Sender() : targets(destinations, "Mirva2Sender") {}

bool Mirva2Sender::setup(std::string interfaceIp) {
    unicastSocket.Create();
    return openGroup(interfaceIp);
}

bool Mirva2Sender::openGroup(const std::string& interfaceIp) {
    multicastSocket.Close();
    multicastSocket.Create();
    multicastSocket.SetReuseAddress(true);
    return multicastSocket.ConnectMcast(kGroup, kPort, interfaceIp.c_str());
}

void Mirva2Sender::addDestination(std::string destination) {
    destinations.add(destination);
    targets.prefetch(destination);
}

const std::string& Mirva2Sender::timestampNow() {
    std::time_t now = std::time(nullptr);
    if (now != timestampSecond) {
        timestampText = encoderDataTimestamp(now);
        timestampSecond = now;
    }
    return timestampText;
}

void Mirva2Sender::send(Sample sample) {
    // Nothing a send meets may end the hub thread.
    try {
        std::string payload = encoderDataJson(sample, timestampNow());
        Clock::time_point now = Clock::now();
        if (payload.empty()) {
            // The sample goes nowhere; say so at most once a second.
            if (now >= nextNameReport) {
                ofLogWarning("Mirva2Sender") << "camera name is not valid UTF-8, sample not sent";
                nextNameReport = now + DestinationTargets::kReportInterval;
            }
            return;
        }
        const int length = static_cast<int>(payload.size());

        // Every sample is tried on every destination; a failure is reported at most once a
        // second per destination, not at the sampling rate.
        int error = 0;
        int sent = multicastSocket.SendUnlogged(payload.data(), length, error);
        // The chosen adapter's address may be gone (a new address from the network, an adapter
        // taken out): the group then goes on from every interface, this sample first. Costs
        // nothing while sends succeed.
        if (sent < 0 && onGroupSendFailed && onGroupSendFailed())
            sent = multicastSocket.SendUnlogged(payload.data(), length, error);
        if (sent < 0 && now >= nextGroupReport) {
            logNetworkError(error, __LINE__);
            nextGroupReport = now + DestinationTargets::kReportInterval;
        }

        for (DestinationTargets::Target& target : targets.prepare()) {
            if (target.state == DestinationTargets::State::Unresolved) {
                if (targets.reportDue(target, now)) ofLogError("Mirva2Sender") << "couldn't resolve " << target.text;
                continue;
            }
            if (target.state != DestinationTargets::State::Ready) continue;
            unicastSocket.Connect(target.address);
            if (unicastSocket.SendUnlogged(payload.data(), length, error) < 0 && targets.reportDue(target, now))
                logNetworkError(error, __LINE__);
        }
    } catch (const std::exception& e) {
        Clock::time_point now = Clock::now();
        if (now >= nextErrorReport) {
            ofLogError("Mirva2Sender") << "send failed: " << e.what();
            nextErrorReport = now + DestinationTargets::kReportInterval;
        }
    }
}
