#pragma once
// The sending side of a destination list: the texts cut into host and port (again only when
// the list changes), each host's address from the resolver, and the hold-back that keeps a
// failing destination from being tried, and reported, more than once a second.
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
    static constexpr std::chrono::seconds kHoldBack{1};

    enum class State {
        Skip,        // not sent to this time: does not cut, first look-up pending, or held back
        Unresolved,  // the host does not resolve; the caller reports it, and it is held back
        Ready        // address holds where to send
    };
    struct Target {
        std::string text;
        std::string host;
        unsigned short port = 0;
        bool wellFormed = false;
        State state = State::Skip;
        sockaddr_in address{};
        Clock::time_point heldUntil{};
    };

    // Splits at every ":" with empty parts kept; usable only when that gives exactly two
    // parts. The port is the low 16 bits of the second part read as a decimal integer (0 when
    // it holds no number).
    static bool cut(const std::string& text, std::string& host, unsigned short& port);

    explicit DestinationTargets(const DestinationList& list);

    // The destinations in list order, each with its state for a send at now.
    std::vector<Target>& prepare(Clock::time_point now);
    // After a failed send: nothing more goes to this destination for a second.
    void holdBack(Target& target, Clock::time_point now);
    // Starts looking up the host of a text just added, ahead of its first send.
    void prefetch(const std::string& text);

    DestinationResolver resolver;

private:
    void rebuild();

    const DestinationList& list;
    uint64_t seenRevision = 0;
    std::vector<std::string> texts;
    std::vector<Target> targets;
};
