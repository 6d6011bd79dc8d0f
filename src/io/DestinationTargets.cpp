/*
 * Gives the hub thread, for each send, the destinations of a shared list with their addresses and
 * states. prepare re-reads the list only when its revision moved, rebuilds the targets through
 * cut, then asks the resolver for each well-formed host and sets a state. reportDue and the
 * pendingReported flag pace console lines per destination text, treating duplicates as one.
 * prefetch, for a newly added text, starts the host look-up early or warns once about a port out
 * of range.
 */
#include "DestinationTargets.h"

#include <limits>

#include "ofLog.h"
#include "ofUtils.h"
#include "ofxNetworkUtils.h"

// Namespace-scope definition of the constant, as for the resolver's constants.
constexpr std::chrono::seconds DestinationTargets::kReportInterval;

DestinationTargets::Cut DestinationTargets::cut(const std::string& text, Parts& parts) {
    std::vector<std::string> split = ofSplitString(text, ":");
    // One part ("host") or three ("a:b:c") are rejected; "host:" gives an empty port part, which
    // reads as 0 and passes as usable.
    if (split.size() != 2) return Cut::Unusable;
    parts.host = split[0];
    parts.portPart = split[1];
    parts.port = ofToInt(parts.portPart);
    const bool inRange = parts.port >= 0 && parts.port <= std::numeric_limits<unsigned short>::max();
    return inRange ? Cut::Usable : Cut::PortOutOfRange;
}

DestinationTargets::DestinationTargets(const DestinationList& list, std::string owner)
    : list(list), owner(std::move(owner)) {}

DestinationTargets::DestinationTargets(const DestinationList& list, std::string owner,
                                       DestinationResolver::Lookup lookup)
    : resolver(std::move(lookup), &Clock::now), list(list), owner(std::move(owner)) {}

void DestinationTargets::rebuild() {
    std::vector<Target> fresh;
    fresh.reserve(texts.size());
    for (const std::string& text : texts) {
        Target target;
        target.text = text;
        Parts parts;
        target.wellFormed = cut(text, parts) == Cut::Usable;
        if (target.wellFormed) {
            target.host = parts.host;
            target.port = static_cast<unsigned short>(parts.port);
        }
        // An edit of the list keeps the report pace of a destination that stays.
        for (const Target& old : targets) {
            // Matching by text carries the report pace over; a new text keeps a zero nextReport
            // and so may report at once.
            if (old.text == text) {
                target.nextReport = old.nextReport;
                target.pendingReported = old.pendingReported;
                break;
            }
        }
        fresh.push_back(std::move(target));
    }
    targets = std::move(fresh);
}

std::vector<DestinationTargets::Target>& DestinationTargets::prepare() {
    // seenRevision starts at 0 and the list at 1, so the first call always rebuilds.
    if (list.getIfChanged(seenRevision, texts)) rebuild();
    for (Target& target : targets) {
        // Every target starts each send as Skip; only well-formed ones ask the resolver, which
        // never waits for the name server here.
        target.state = State::Skip;
        if (!target.wellFormed) continue;
        in_addr address{};
        switch (resolver.resolve(target.host, address)) {
            case DestinationResolver::Status::Resolved:
                target.address = makeIPv4SocketAddress(address, target.port);
                target.state = State::Ready;
                break;
            case DestinationResolver::Status::Failed:
                target.state = State::Unresolved;
                break;
            case DestinationResolver::Status::Pending:
                target.state = State::Pending;
                if (!target.pendingReported) {
                    ofLogNotice(owner) << "waiting for the address of " << target.text
                                       << "; its samples are not sent until it resolves";
                    // Duplicates of a text are one destination and share the line.
                    for (Target& other : targets)
                        if (other.text == target.text) other.pendingReported = true;
                }
                break;
        }
    }
    return targets;
}

bool DestinationTargets::reportDue(Target& target, Clock::time_point now) {
    if (now < target.nextReport) return false;
    // All targets with this text move on together, so duplicates give one line per second.
    // Example: reported at 0 s, the next is due at 1 s and a failure at 0.4 s returns false.
    for (Target& other : targets)
        if (other.text == target.text) other.nextReport = now + kReportInterval;
    target.nextReport = now + kReportInterval;
    return true;
}

void DestinationTargets::prefetch(const std::string& text) {
    Parts parts;
    switch (cut(text, parts)) {
        case Cut::Usable:
            resolver.prefetch(parts.host);
            break;
        case Cut::PortOutOfRange: {
            // Said here, once per add, so that each send can skip the text in silence. Beyond
            // int the number read is saturated: the port part is then quoted as typed.
            const bool saturated =
                parts.port == std::numeric_limits<int>::max() || parts.port == std::numeric_limits<int>::min();
            const std::string port = saturated ? "\"" + parts.portPart + "\"" : std::to_string(parts.port);
            ofLogWarning(owner) << "destination \"" << text << "\" is not sent to: its port " << port
                                << " lies outside 0 to 65535";
            break;
        }
        case Cut::Unusable:
            // A text that does not split into two parts gets no line, here or at any send.
            break;
    }
}
