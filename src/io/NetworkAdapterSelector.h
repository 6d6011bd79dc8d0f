#pragma once
// The choice of the local network interface: the host's IPv4 addresses (listed once, at
// construction), the chosen address and its position in the list, kept in step by two
// listeners. Used on the main thread only.
#include <functional>
#include <string>
#include <vector>

#include "ofParameter.h"

class NetworkAdapterSelector {
public:
    // What the host-name look-up found.
    struct HostLookup {
        enum class Outcome { Resolved, NoHostName, BadLookup };
        Outcome outcome = Outcome::Resolved;
        int errorCode = 0;                   // NoHostName: the socket layer's error code
        std::string hostName;                // Resolved and BadLookup
        std::vector<std::string> addresses;  // Resolved: dotted IPv4, in the resolver's order
    };
    using HostResolver = std::function<HostLookup()>;

    NetworkAdapterSelector();
    // For a resolver other than the system's (tests give duplicates and failures).
    explicit NetworkAdapterSelector(HostResolver resolver);
    ~NetworkAdapterSelector();
    NetworkAdapterSelector(const NetworkAdapterSelector&) = delete;
    NetworkAdapterSelector& operator=(const NetworkAdapterSelector&) = delete;

    // Fills adapters from the host name; called once by the constructor.
    void refresh();

    // At start, before the multicast sockets open: takes the address saved by an earlier run
    // when this start lists it and it is neither "0.0.0.0" nor "127.0.0.1" (the address put
    // in place of any unlisted one, so no crew's choice). True when it was taken; otherwise
    // the selection stays "0.0.0.0", every interface. The list is what the host name resolves
    // to: whether an interface holds the address is for the set-up to find (GroupInterface).
    bool takeSavedAtStart(const std::string& saved);

    // The system's look-up: gethostname (80 bytes) and the resolver's IPv4 addresses.
    static HostLookup lookUpLocalHost();

    ofParameter<std::string> selectedIP;
    // "127.0.0.1" first, then the host's addresses; duplicates kept.
    std::vector<std::string> adapters;
    // The combo's range is 0..3, but a position found for selectedIP is stored as it is.
    ofParameter<int> selectedIndex;

private:
    void onIndexChanged(int& index);
    void onIpChanged(std::string& ip);

    std::vector<ofEventListener> listeners;
    bool updatingFromIndex = false;
    bool updatingFromIP = false;
    HostResolver hostResolver;
};
