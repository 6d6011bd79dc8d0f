#pragma once
// "encoder_data" to the multicast group and to each unicast destination.
#include <string>

#include "DestinationList.h"
#include "NetworkAdapterSelector.h"
#include "SampleSink.h"

class Mirva2Sender : public SampleSink {
public:
    void setup(std::string interfaceIp);
    void addDestination(std::string destination);
    void send(Sample sample) override;

    NetworkAdapterSelector adapterSelector;
    DestinationList destinations;
};
