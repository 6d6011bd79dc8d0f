#include "DestinationTargets.h"

#include "ofUtils.h"
#include "ofxNetworkUtils.h"

constexpr std::chrono::seconds DestinationTargets::kHoldBack;

bool DestinationTargets::cut(const std::string& text, std::string& host, unsigned short& port) {
    std::vector<std::string> parts = ofSplitString(text, ":");
    if (parts.size() != 2) return false;
    host = parts[0];
    // Conversion to the unsigned 16-bit type keeps the low 16 bits: 70000 gives 4464.
    port = static_cast<unsigned short>(ofToInt(parts[1]));
    return true;
}

DestinationTargets::DestinationTargets(const DestinationList& list) : list(list) {}

void DestinationTargets::rebuild() {
    std::vector<Target> fresh;
    fresh.reserve(texts.size());
    for (const std::string& text : texts) {
        Target target;
        target.text = text;
        target.wellFormed = cut(text, target.host, target.port);
        // An edit of the list must not lift the hold-back of a destination that stays.
        for (const Target& old : targets) {
            if (old.text == text) {
                target.heldUntil = old.heldUntil;
                break;
            }
        }
        fresh.push_back(std::move(target));
    }
    targets = std::move(fresh);
}

std::vector<DestinationTargets::Target>& DestinationTargets::prepare(Clock::time_point now) {
    if (list.getIfChanged(seenRevision, texts)) rebuild();
    for (Target& target : targets) {
        target.state = State::Skip;
        if (!target.wellFormed || now < target.heldUntil) continue;
        in_addr address{};
        switch (resolver.resolve(target.host, address)) {
            case DestinationResolver::Status::Resolved:
                target.address = makeIPv4SocketAddress(address, target.port);
                target.state = State::Ready;
                break;
            case DestinationResolver::Status::Failed:
                target.state = State::Unresolved;
                holdBack(target, now);
                break;
            case DestinationResolver::Status::Pending:
                break;
        }
    }
    return targets;
}

void DestinationTargets::holdBack(Target& target, Clock::time_point now) {
    target.heldUntil = now + kHoldBack;
    // Duplicates of the text are the same destination.
    for (Target& other : targets) {
        if (&other == &target || other.text != target.text) continue;
        other.heldUntil = target.heldUntil;
        other.state = State::Skip;
    }
}

void DestinationTargets::prefetch(const std::string& text) {
    std::string host;
    unsigned short port = 0;
    if (cut(text, host, port)) resolver.prefetch(host);
}
