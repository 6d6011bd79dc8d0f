#pragma once
// "/raw" and "/mapped" OSC messages to each OSC destination.
#include <string>

#include "DestinationList.h"
#include "SampleSink.h"
#include "ofParameter.h"

class OscSender : public SampleSink {
public:
    void setup();
    void addDestination(std::string destination);
    void send(Sample sample) override;

    ofParameter<bool> sendAsInteger;
    DestinationList destinations;
};
