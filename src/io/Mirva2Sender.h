#pragma once
// "encoder_data" to the multicast group 236.12.12.12:60608 and to each unicast destination.
#include <chrono>
#include <ctime>
#include <functional>
#include <string>

#include "DestinationList.h"
#include "DestinationTargets.h"
#include "NetworkAdapterSelector.h"
#include "SampleSink.h"
#include "ofxUDPManager.h"

// The compact "encoder_data" JSON text of one sample: keys in ascending order, mapped values
// as the shortest text that reads back as the float widened to double (".0" on whole
// numbers, exponent form outside 1e-4..1e15, null for NaN and infinities). Empty when the
// camera name is not valid UTF-8.
std::string encoderDataJson(const Sample& sample, const std::string& timestamp);
// The local time of t as "%FT%TZ" (a literal Z although the time is local).
std::string encoderDataTimestamp(std::time_t t);
// One mapped value as it stands in "encoder_data".
std::string encoderDataNumber(double value);

class Mirva2Sender : public SampleSink {
public:
    static constexpr const char* kGroup = "236.12.12.12";
    static constexpr unsigned short kPort = 60608;

    Mirva2Sender();

    // Opens the unbound unicast socket and the multicast socket on the interface address
    // (GroupInterface chooses it). True when the group socket is bound there and aimed.
    bool setup(std::string interfaceIp);
    // (Re)opens the multicast socket alone on the interface address, fresh: a socket is bound
    // once. True as for setup.
    bool openGroup(const std::string& interfaceIp);
    void addDestination(std::string destination);
    // One datagram to the group, then one to each destination in list order. Hub thread only.
    void send(Sample sample) override;

    NetworkAdapterSelector adapterSelector;
    ofxUDPManager unicastSocket;
    ofxUDPManager multicastSocket;
    DestinationList destinations;
    // Hub thread only (its resolver is safe from any thread).
    DestinationTargets targets;
    // After a failed send to the group, on the thread that sends: true when the group's sockets
    // were moved (GroupInterface::leaveIfGone) and the send may be tried once more. Set before
    // the hub thread starts.
    std::function<bool()> onGroupSendFailed;

private:
    using Clock = std::chrono::steady_clock;
    const std::string& timestampNow();

    // Hub thread only.
    std::time_t timestampSecond = -1;
    std::string timestampText;
    Clock::time_point nextGroupReport{};  // a failure to reach the group is reported from then on
    Clock::time_point nextNameReport{};
    Clock::time_point nextErrorReport{};
};
