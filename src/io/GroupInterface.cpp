#include "GroupInterface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <iostream>

#include "Mirva2Listener.h"
#include "Mirva2Sender.h"
#include "ofxNetworkUtils.h"

namespace {

const char* const kLoopbackNote = ", a loopback interface: the group reaches this machine only";

in_addr addressOf(const sockaddr* address) { return reinterpret_cast<const sockaddr_in*>(address)->sin_addr; }

}  // namespace

GroupInterface::Holder GroupInterface::holderOf(const std::string& address) {
    Holder holder;
    in_addr wanted{};
    // Read as the sockets' bind reads it.
    if (!parseDottedIPv4(address.c_str(), wanted)) {
        holder.holding = Holding::NotHeld;
        return holder;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return holder;
    holder.holding = Holding::NotHeld;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // An interface that is down has no local address for a bind.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET || !(entry->ifa_flags & IFF_UP))
            continue;
        const bool loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        const in_addr own = addressOf(entry->ifa_addr);
        bool holds = own.s_addr == wanted.s_addr;
        if (!holds && loopback && entry->ifa_netmask != nullptr) {
            const in_addr mask = addressOf(entry->ifa_netmask);
            holds = (own.s_addr & mask.s_addr) == (wanted.s_addr & mask.s_addr);
        }
        if (!holds) continue;
        holder.holding = Holding::Held;
        holder.loopback = loopback;
        holder.name = entry->ifa_name != nullptr ? entry->ifa_name : "";
        // An interface's own address is the answer; a loopback network's may yet be bettered.
        if (own.s_addr == wanted.s_addr) break;
    }
    freeifaddrs(list);
    return holder;
}

void GroupInterface::open(Mirva2Sender& groupSender, Mirva2Listener& groupListener, const std::string& chosen) {
    sender = &groupSender;
    listener = &groupListener;
    sender->onGroupSendFailed = [this] { return leaveIfGone(); };
    listener->onGroupSendFailed = [this] { return leaveIfGone(); };

    // The host name's addresses are what the adapter list offers, not what the interfaces
    // hold: a stale hosts entry or an adapter not up yet would leave the group unsent.
    std::string why;
    Holder holder;
    if (chosen != kAll) {
        holder = holderOf(chosen);
        if (holder.holding == Holding::NotHeld) why = "no interface of this machine holds it";
    }
    inUse = why.empty() ? chosen : std::string(kAll);
    const bool senderOpen = sender->setup(inUse);
    const bool listenerOpen = (senderOpen || inUse == kAll) && listener->open(inUse);
    const bool fallBack = inUse != kAll && !(senderOpen && listenerOpen);
    if (fallBack)
        why = !senderOpen              ? "the group's sender could not be bound to it"
              : !listener->isJoined() ? "the group could not be joined on it"
                                      : "the listener's sockets could not be bound to it";

    if (!why.empty()) {
        std::cout << "Mirva 2 group " << Mirva2Sender::kGroup << " sent and joined on all interfaces: adapter "
                  << chosen << " is not used, " << why << std::endl;
    } else if (inUse != kAll) {
        std::cout << "Mirva 2 group " << Mirva2Sender::kGroup << " sent from and joined on interface " << inUse
                  << (holder.loopback ? kLoopbackNote : "") << std::endl;
    }
    if (fallBack) {
        inUse = kAll;
        sender->openGroup(kAll);
        listener->open(kAll);
    }
    listener->announce();
}

bool GroupInterface::leaveIfGone() {
    // Sends that fail on every interface (no route, say) have nowhere else to go.
    if (inUse == kAll || sender == nullptr) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook) return false;
    nextLook = now + std::chrono::seconds(1);
    if (holderOf(inUse).holding != Holding::NotHeld) return false;

    std::cout << "Mirva 2 group " << Mirva2Sender::kGroup
              << " sent and joined on all interfaces from now on: adapter " << inUse << " is gone from this machine"
              << std::endl;
    inUse = kAll;
    // Fresh sockets: one bound to the gone address cannot be bound again.
    sender->openGroup(kAll);
    listener->open(kAll);
    return true;
}
