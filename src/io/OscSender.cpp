#include "OscSender.h"

#include "ofxNetworkUtils.h"

#include <exception>
#include <iostream>

#include <osc/OscOutboundPacketStream.h>

#include "ofLog.h"

namespace {

std::size_t writeThreeIntegers(char* buffer, std::size_t size, const std::string& address, int32_t a, int32_t b,
                               int32_t c) {
    osc::OutboundPacketStream packet(buffer, size);
    packet << osc::BeginMessage(address.c_str()) << static_cast<osc::int32>(a) << static_cast<osc::int32>(b)
           << static_cast<osc::int32>(c) << osc::EndMessage;
    return packet.Size();
}

}  // namespace

int32_t oscIntegerValue(float value) {
    // Both bounds are exact floats; everything between them truncates into range.
    if (!(value >= -2147483648.0f && value < 2147483648.0f)) return INT32_MIN;
    return static_cast<int32_t>(value);
}

std::size_t writeOscRawMessage(char* buffer, std::size_t size, int32_t focusRaw, int32_t irisRaw, int32_t zoomRaw,
                               const std::string& cameraName) {
    return writeThreeIntegers(buffer, size, "/mirva/" + cameraName + "/raw", focusRaw, irisRaw, zoomRaw);
}

std::size_t writeOscMappedMessage(char* buffer, std::size_t size, bool sendAsInteger, float focusMapped,
                                  float irisMapped, float zoomMapped, const std::string& cameraName) {
    std::string address = "/mirva/" + cameraName + "/mapped";
    if (sendAsInteger) {
        // The products are taken in single precision: 5.6f * 100 is 560 there, 559.99... in double.
        float focus = focusMapped * 100.0f;
        float iris = irisMapped * 100.0f;
        return writeThreeIntegers(buffer, size, address, oscIntegerValue(focus), oscIntegerValue(iris),
                                  oscIntegerValue(zoomMapped));
    }
    osc::OutboundPacketStream packet(buffer, size);
    packet << osc::BeginMessage(address.c_str()) << focusMapped << irisMapped << zoomMapped << osc::EndMessage;
    return packet.Size();
}

OscSender::OscSender() : targets(destinations, "OscSender") {}

void OscSender::setup() {
    sendAsInteger.set("Send as integer", false);
    socket.Create();
    socket.SetReuseAddress(true);
}

void OscSender::addDestination(std::string destination) {
    destinations.add(destination);
    targets.prefetch(destination);
}

void OscSender::send(Sample sample) {
    // Nothing a send meets may end the hub thread.
    try {
        auto now = std::chrono::steady_clock::now();
        std::vector<DestinationTargets::Target>& list = targets.prepare();

        char raw[kBufferSize];
        char mapped[kBufferSize];
        std::size_t rawLength = 0;
        std::size_t mappedLength = 0;
        bool written = false;

        for (DestinationTargets::Target& target : list) {
            // Not cut, or the first look-up is still pending (said once by prepare).
            if (target.state == DestinationTargets::State::Skip || target.state == DestinationTargets::State::Pending)
                continue;
            // Aiming fails only without a socket; like a host that does not resolve, that is
            // reported at most once a second.
            if (target.state == DestinationTargets::State::Unresolved || !socket.Connect(target.address)) {
                if (targets.reportDue(target, now)) std::cout << "couldn't connect OSC " << std::endl;
                continue;
            }

            if (!written) {
                // The same two messages go to every destination. One that does not fit is
                // dropped; the other still goes.
                try {
                    rawLength = writeOscRawMessage(raw, kBufferSize, sample.focusRaw, sample.irisRaw,
                                                   sample.zoomRaw, sample.cameraName);
                } catch (const osc::Exception&) {
                    rawLength = 0;
                }
                try {
                    mappedLength = writeOscMappedMessage(mapped, kBufferSize, sendAsInteger.get(), sample.focusMapped,
                                                         sample.irisMapped, sample.zoomMapped, sample.cameraName);
                } catch (const osc::Exception&) {
                    mappedLength = 0;
                }
                written = true;
            }

            // Every sample is tried; a failure is reported at most once a second.
            int error = 0;
            bool failed = rawLength > 0 && socket.SendUnlogged(raw, static_cast<int>(rawLength), error) < 0;
            if (mappedLength > 0 && socket.SendUnlogged(mapped, static_cast<int>(mappedLength), error) < 0)
                failed = true;
            if (failed && targets.reportDue(target, now)) logNetworkError(error, __LINE__);
        }
    } catch (const std::exception& e) {
        auto now = std::chrono::steady_clock::now();
        if (now >= nextErrorReport) {
            ofLogError("OscSender") << "send failed: " << e.what();
            nextErrorReport = now + DestinationTargets::kReportInterval;
        }
    }
}
