#pragma once
// Mirva 2 input on port 60607: device announcements, readings and timecode.
#include <map>
#include <string>
#include <vector>

#include "EncoderObject.h"

class Mirva2Listener {
public:
    void setup(std::string interfaceIp);
    // Receives and handles at most one datagram.
    void update();

    // Hub thread only, once it runs.
    bool timecodeMode = false;
    bool newDevicesPending = false;
    std::string timecode = "Free Run";
    std::map<std::string, EncoderObject> devices;
    std::vector<std::string> newDeviceKeys;
};
