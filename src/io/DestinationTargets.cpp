#include "DestinationTargets.h"

#include "ofLog.h"
#include "ofUtils.h"
#include "ofxNetworkUtils.h"

constexpr std::chrono::seconds DestinationTargets::kReportInterval;

bool DestinationTargets::cut(const std::string& text, std::string& host, unsigned short& port) {
    std::vector<std::string> parts = ofSplitString(text, ":");
    if (parts.size() != 2) return false;
    host = parts[0];
    // Conversion to the unsigned 16-bit type keeps the low 16 bits: 70000 gives 4464.
    port = static_cast<unsigned short>(ofToInt(parts[1]));
    return true;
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
        target.wellFormed = cut(text, target.host, target.port);
        // An edit of the list keeps the report pace of a destination that stays.
        for (const Target& old : targets) {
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
    if (list.getIfChanged(seenRevision, texts)) rebuild();
    for (Target& target : targets) {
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
    for (Target& other : targets)
        if (other.text == target.text) other.nextReport = now + kReportInterval;
    target.nextReport = now + kReportInterval;
    return true;
}

void DestinationTargets::prefetch(const std::string& text) {
    std::string host;
    unsigned short port = 0;
    if (cut(text, host, port)) resolver.prefetch(host);
}
