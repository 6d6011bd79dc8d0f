#pragma once
// The interface that the Mirva 2 group's sockets use: the start's choice of adapter where this
// machine holds its address and the sockets open on it, every interface otherwise, and every
// interface from the moment the chosen address goes away. Opened on the main thread before the
// hub thread starts; after that only the hub thread uses it, through the sockets' failed sends.
#include <chrono>
#include <string>

class Mirva2Listener;
class Mirva2Sender;

class GroupInterface {
public:
    static constexpr const char* kAll = "0.0.0.0";

    // Whether an interface of this machine holds an IPv4 address as a bind sees it: the address
    // of an interface that is up, or any address in the network of a loopback interface's
    // address (Linux makes all of 127.0.0.0/8 local when lo holds 127.0.0.1/8, so 127.0.1.1 too).
    enum class Holding { Held, NotHeld, Unknown };  // Unknown: the interfaces could not be listed
    struct Holder {
        Holding holding = Holding::Unknown;
        bool loopback = false;
        std::string name;  // the holding interface
    };
    static Holder holderOf(const std::string& address);

    // Opens the sender's and the listener's sockets on the chosen address (dotted IPv4; kAll for
    // every interface), or on every interface when no interface holds it or a bind or the join
    // fails on it. One console line names the interface used, or the address not used and why.
    // Then the listener says where it listens and sends "protocol_definition". Both are hooked
    // to leaveIfGone for their failed sends to the group.
    void open(Mirva2Sender& sender, Mirva2Listener& listener, const std::string& chosen);

    // After a failed send to the group: when the chosen address is gone from this machine, the
    // sender and the listener move to every interface for the rest of the run, with one console
    // line, and the answer is true (the send may be tried again). Looks at the interfaces at
    // most once a second; on the thread that owns the sockets.
    bool leaveIfGone();

    // The address the sockets are on: the chosen one or kAll.
    const std::string& address() const { return inUse; }

private:
    Mirva2Sender* sender = nullptr;
    Mirva2Listener* listener = nullptr;
    std::string inUse = kAll;
    std::chrono::steady_clock::time_point nextLook{};
};
