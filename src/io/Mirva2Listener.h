#pragma once
// Mirva 2 input on port 60607: announces the serial polling protocol, turns the readings that
// sources report into encoder records and keeps the latest timecode. Runs on its caller's
// thread: set-up on the main thread before the hub thread starts, then the hub thread alone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "EncoderObject.h"
#include "ofxUDPManager.h"

class Mirva2Listener {
public:
    // More sources than this are not created: a peer inventing names must not grow the list
    // without bound.
    static constexpr size_t maxDevices = 1024;

    // open, then announce.
    void setup(std::string interfaceIp);
    // (Re)opens both sockets, fresh, for the interface (dotted IPv4 text, "0.0.0.0" for all):
    // the sender bound to it, the receiver bound to every address and joined to the group on
    // it. True when all of it worked. A failed join on every interface is said in one console
    // line; on a chosen one GroupInterface falls back to every interface and says so.
    bool open(const std::string& interfaceIp);
    bool isJoined() const { return joined; }
    // Prints "listening on " and the sender's address, then sends "protocol_definition".
    void announce();
    void sendProtocolDefinition();
    // Receives and handles at most one datagram.
    void update();
    // Handles one received datagram from senderAddress (dotted IPv4 text). Reads at most
    // length bytes, stopping at the first NUL.
    void handleDatagram(const char* bytes, size_t length, const std::string& senderAddress);

    static std::string protocolDefinition();

    ofxUDPManager sender;
    ofxUDPManager receiver;
    // As Mirva2Sender::onGroupSendFailed, for the definition's send.
    std::function<bool()> onGroupSendFailed;
    // Hub thread only, once it runs.
    bool timecodeMode = false;
    bool newDevicesPending = false;
    std::string timecode = "Free Run";
    // Records never move: the hub's copies and their listeners refer to them.
    std::map<std::string, EncoderObject> devices;
    std::vector<std::string> newDeviceKeys;

private:
    void setTimecode(const std::string& text);
    void storeReading(const std::string& key, int32_t reading);

    bool limitReported = false;
    bool joined = false;
};
