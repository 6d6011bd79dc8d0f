#pragma once
// One encoder source. Device objects live in their collections; the hub's source list holds
// copies that share the device's parameters, so values and button presses reach the device.
#include <atomic>
#include <cstdint>
#include <string>

#include "ofParameter.h"

// A fresh label suffix: a random whole number from 0 to 1000.
std::string randomIdSuffix();

class EncoderObject {
public:
    EncoderObject();
    // A plain record sharing the source's four parameters; name and state bytes are copied.
    EncoderObject(const EncoderObject& other);
    EncoderObject& operator=(const EncoderObject&) = delete;
    virtual ~EncoderObject() = default;

    // A device's command may block until the device has taken it (a USB write): call it
    // under no lock that the hub or a reader takes on every pass.
    virtual void blackout(bool& value);
    virtual void blink(bool& value);

    // Written by the device reader, read by the device's commands on the main thread.
    std::atomic<uint8_t> flashState{0};
    std::atomic<uint8_t> blackoutState{0};
    std::string name;
    ofParameter<int> value;
    ofParameter<int> mapIndex;
    ofParameter<bool> ok;
    ofParameter<bool> blackoutToggle;
};
