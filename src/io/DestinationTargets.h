#pragma once
// The sending side of a destination list: the texts cut into host and port (again only when
// the list changes), each host's address from the resolver, and the pace at which a failing
// destination is reported: at most once a second, while every sample is still tried. A
// destination whose host has not answered its first look-up yet is skipped, and that is said
// once on the console, so that its samples are not dropped in silence. So is, when it is
// added, a text whose port lies outside 0..65535.
// Used by the hub thread only, except prefetch, which any thread may call.
#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "DestinationList.h"
#include "DestinationResolver.h"

class DestinationTargets {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kReportInterval{1};

    enum class State {
        Skip,        // not sent to: the text does not cut into host and a port in range
        Pending,     // not sent to this time: the host's first look-up has not answered yet
        Unresolved,  // the host does not resolve; the caller reports it
        Ready        // address holds where to send
    };
    struct Target {
        std::string text;
        std::string host;
        unsigned short port = 0;
        bool wellFormed = false;
        State state = State::Skip;
        sockaddr_in address{};
        Clock::time_point nextReport{};  // a failure is reported from then on
        bool pendingReported = false;    // the wait for the first answer was said
    };

    enum class Cut {
        Unusable,        // not exactly two parts: skipped in silence
        PortOutOfRange,  // skipped; said when the text is added
        Usable
    };
    // A destination text split at every ":" with empty parts kept.
    struct Parts {
        std::string host;
        std::string portPart;  // as typed
        int port = 0;          // portPart read with ofToInt: 0 without a number, saturated beyond int
    };
    // Usable only when the split gives exactly two parts and the port lies in 0..65535. Cut
    // to 16 bits instead, a typo such as 606080 would go to another port (16256).
    static Cut cut(const std::string& text, Parts& parts);

    // owner names the sender in the console lines.
    DestinationTargets(const DestinationList& list, std::string owner);
    // For tests: host names looked up by a scripted function.
    DestinationTargets(const DestinationList& list, std::string owner, DestinationResolver::Lookup lookup);

    // The destinations in list order, each with its state for this send. The first time a
    // destination is found pending, one notice line says that it is waiting for its address.
    std::vector<Target>& prepare();
    // Whether a failure of this destination is to be reported now; true at most once a
    // second per destination text (duplicates of a text are one destination).
    bool reportDue(Target& target, Clock::time_point now);
    // For a text just added: starts looking up its host ahead of its first send, or, when its
    // port lies outside 0..65535, says on the console that it is not sent to and why.
    void prefetch(const std::string& text);

    DestinationResolver resolver;

private:
    void rebuild();

    const DestinationList& list;
    const std::string owner;
    uint64_t seenRevision = 0;
    std::vector<std::string> texts;
    std::vector<Target> targets;
};
