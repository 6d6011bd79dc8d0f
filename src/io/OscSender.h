#pragma once
// "/mirva/<camera>/raw" and "/mirva/<camera>/mapped" OSC messages to each OSC destination.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "DestinationList.h"
#include "DestinationTargets.h"
#include "SampleSink.h"
#include "ofParameter.h"
#include "ofxUDPManager.h"

// Write one message into buffer and return its length; they throw the OSC packet writer's
// osc::OutOfBufferMemoryException when the message does not fit.
std::size_t writeOscRawMessage(char* buffer, std::size_t size, int32_t focusRaw, int32_t irisRaw, int32_t zoomRaw,
                               const std::string& cameraName);
std::size_t writeOscMappedMessage(char* buffer, std::size_t size, bool sendAsInteger, float focusMapped,
                                  float irisMapped, float zoomMapped, const std::string& cameraName);
// A float cut toward zero to a 32-bit integer; NaN and values outside the range give the
// lowest integer, -2147483648.
int32_t oscIntegerValue(float value);

class OscSender : public SampleSink {
public:
    static constexpr std::size_t kBufferSize = 128;

    OscSender();

    void setup();
    void addDestination(std::string destination);
    // Both messages to each destination in list order. Hub thread only.
    void send(Sample sample) override;

    ofParameter<bool> sendAsInteger;
    ofxUDPManager socket;
    DestinationList destinations;
    // Hub thread only (its resolver is safe from any thread).
    DestinationTargets targets;

private:
    std::chrono::steady_clock::time_point nextErrorReport{};  // hub thread only
};
