#pragma once
// The sending side of a destination list: the texts cut into host and port (again only when
// the list changes), each host's address from the resolver, and the pace at which a failing
// destination is reported: at most once a second, while every sample is still tried. A
// destination whose host has not answered its first look-up yet is skipped, and that is said
// once on the console, so that its samples are not dropped in silence.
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
        Skip,        // not sent to: the text does not cut into host and port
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

    // Splits at every ":" with empty parts kept; usable only when that gives exactly two
    // parts. The port is the low 16 bits of the second part read as a decimal integer (0 when
    // it holds no number).
    static bool cut(const std::string& text, std::string& host, unsigned short& port);

    // owner names the sender in the console line about a pending look-up.
    DestinationTargets(const DestinationList& list, std::string owner);
    // For tests: host names looked up by a scripted function.
    DestinationTargets(const DestinationList& list, std::string owner, DestinationResolver::Lookup lookup);

    // The destinations in list order, each with its state for this send. The first time a
    // destination is found pending, one notice line says that it is waiting for its address.
    std::vector<Target>& prepare();
    // Whether a failure of this destination is to be reported now; true at most once a
    // second per destination text (duplicates of a text are one destination).
    bool reportDue(Target& target, Clock::time_point now);
    // Starts looking up the host of a text just added, ahead of its first send.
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
