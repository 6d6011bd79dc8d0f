/*
 * Lists the host's IPv4 addresses behind loopback and keeps the chosen address and its list
 * position in step. The constructor gives both parameters their first values before attaching the
 * two listeners, then calls refresh once. Each listener sets the other parameter with a guard flag
 * raised, so the echo returns at once. An address that is not listed sends both back to loopback
 * at position 0. takeSavedAtStart relies on that listener to move the index.
 */
#include "NetworkAdapterSelector.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

namespace {
const char* const kLoopback = "127.0.0.1";
}

NetworkAdapterSelector::NetworkAdapterSelector() : NetworkAdapterSelector(&NetworkAdapterSelector::lookUpLocalHost) {}

// A null resolver falls back to the system look-up, so hostResolver is always callable.
NetworkAdapterSelector::NetworkAdapterSelector(HostResolver resolver)
    : hostResolver(resolver ? std::move(resolver) : HostResolver(&NetworkAdapterSelector::lookUpLocalHost)) {
    // No listener exists yet, so these sets notify nobody.
    selectedIP.set("##SelectedIP1", "0.0.0.0");
    // The index starts at 1 while adapters is still empty; onIndexChanged ignores positions
    // outside the list.
    selectedIndex.set("##selectedipindex", 1, 0, 3);
    listeners.emplace_back(selectedIndex.newListener(this, &NetworkAdapterSelector::onIndexChanged));
    listeners.emplace_back(selectedIP.newListener(this, &NetworkAdapterSelector::onIpChanged));
    refresh();
}

NetworkAdapterSelector::~NetworkAdapterSelector() {
    // Copies of the parameters may outlive this object; take the listeners off first.
    listeners.clear();
}

bool NetworkAdapterSelector::takeSavedAtStart(const std::string& saved) {
    if (saved == "0.0.0.0" || saved == kLoopback) return false;
    // Only a listed address is taken; the listener then stores the position of its first match.
    if (std::find(adapters.begin(), adapters.end(), saved) == adapters.end()) return false;
    // Listed, so the listener finds it and the index follows.
    selectedIP.set(saved);
    return true;
}

NetworkAdapterSelector::HostLookup NetworkAdapterSelector::lookUpLocalHost() {
    HostLookup lookup;
    char name[80] = {};
    // A name cut short may have no terminating NUL within the 80 bytes; it is refused then, not
    // read past the buffer.
    if (gethostname(name, sizeof(name)) != 0 || std::memchr(name, '\0', sizeof(name)) == nullptr) {
        lookup.outcome = HostLookup::Outcome::NoHostName;
        lookup.errorCode = errno;
        return lookup;
    }
    lookup.hostName = name;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    // One entry per address rather than one per socket type.
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* result = nullptr;
    // Unlike gethostname, no errno is kept for this failure.
    if (getaddrinfo(name, nullptr, &hints, &result) != 0) {
        lookup.outcome = HostLookup::Outcome::BadLookup;
        return lookup;
    }
    for (addrinfo* entry = result; entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET || entry->ai_addr == nullptr) continue;
        char text[INET_ADDRSTRLEN] = {};
        const in_addr& address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr)->sin_addr;
        // Addresses that fail to convert are skipped; order and duplicates follow the resolver.
        if (inet_ntop(AF_INET, &address, text, sizeof(text)) != nullptr) lookup.addresses.push_back(text);
    }
    freeaddrinfo(result);
    return lookup;
}

void NetworkAdapterSelector::refresh() {
    HostLookup lookup = hostResolver();
    // On either failure the list keeps what it held, which is empty at construction.
    if (lookup.outcome == HostLookup::Outcome::NoHostName) {
        std::cout << "NetworkAdapterSelector:: Error " << lookup.errorCode << " when getting local host name."
                  << std::endl;
        return;
    }
    std::cout << "NetworkAdapterSelector:: Host name is " << lookup.hostName << "." << std::endl;
    if (lookup.outcome == HostLookup::Outcome::BadLookup) {
        std::cout << "NetworkAdapterSelector:: Bad host lookup." << std::endl;
        return;
    }
    adapters.clear();
    adapters.push_back(kLoopback);
    adapters.insert(adapters.end(), lookup.addresses.begin(), lookup.addresses.end());
}

void NetworkAdapterSelector::onIndexChanged(int&) {
    // Set while onIpChanged moves the index, so that echo does not write the address back.
    if (updatingFromIP) return;
    int index = selectedIndex.get();
    // A position past the end, such as 3 with two entries, leaves the address as it is.
    if (index < 0 || static_cast<size_t>(index) >= adapters.size()) return;
    updatingFromIndex = true;
    selectedIP.set(adapters[static_cast<size_t>(index)]);
    updatingFromIndex = false;
}

void NetworkAdapterSelector::onIpChanged(std::string&) {
    // Set while onIndexChanged writes an address taken from the list, so there is nothing to
    // match.
    if (updatingFromIndex) return;
    const std::string ip = selectedIP.get();
    auto found = std::find(adapters.begin(), adapters.end(), ip);
    if (found != adapters.end()) {
        updatingFromIP = true;
        // When an address is listed twice, the first match wins.
        selectedIndex.set(static_cast<int>(found - adapters.begin()));
        updatingFromIP = false;
        return;
    }
    // Not listed: fall back to loopback, the first entry of every non-empty list. The address is
    // set from inside its own notification, so the kit stores it without notifying again.
    updatingFromIndex = true;
    selectedIP.set(kLoopback);
    updatingFromIndex = false;
    updatingFromIP = true;
    selectedIndex.set(0);
    updatingFromIP = false;
}
