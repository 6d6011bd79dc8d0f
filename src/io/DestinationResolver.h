#pragma once
// Host texts of destinations to IPv4 addresses without holding up the caller. A dotted
// address is read at once; a host name is looked up on a worker thread of its own, at most
// once a second per name (a failed look-up is kept for a second too), and while a fresh
// look-up runs the previous answer keeps serving. Safe to call from any thread.
//
// The worker is detached and holds the shared state by itself, so that the end of the
// program never waits for a name server: a look-up in progress when the resolver goes simply
// finishes (or not) on its own. A look-up function given to the resolver must therefore own
// whatever it uses; the clock is never called once the resolver is gone.
#include <netinet/in.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class DestinationResolver {
public:
    using Clock = std::chrono::steady_clock;
    // A blocking look-up of one host name; true with the address when it resolved.
    using Lookup = std::function<bool(const std::string& host, in_addr& address)>;

    enum class Status {
        Resolved,  // address holds the answer
        Failed,    // the last look-up found nothing
        Pending    // the first look-up of this name has not answered yet
    };

    // The system resolver (resolveIPv4Host) and the steady clock.
    DestinationResolver();
    // For tests: a scripted look-up and clock.
    DestinationResolver(Lookup lookup, std::function<Clock::time_point()> clock);
    // Lets an idle worker end (waiting at most kStopWait for that); a look-up in progress is
    // not waited for.
    ~DestinationResolver();
    DestinationResolver(const DestinationResolver&) = delete;
    DestinationResolver& operator=(const DestinationResolver&) = delete;

    // Never blocks on the name server. Asks for a new look-up when the last answer is a
    // second old or there is none yet.
    Status resolve(const std::string& host, in_addr& address);
    // Starts the look-up of a host name now, so that its first use finds the answer ready.
    void prefetch(const std::string& host);
    // Waits until no look-up is queued or running, at most for limit; true when idle.
    bool waitIdle(std::chrono::milliseconds limit);
    // How many look-ups the worker has made (tests: a dotted address must cost none).
    unsigned long lookupCount() const;

    static constexpr std::chrono::seconds kAnswerLifetime{1};
    // Names not asked for this long are forgotten, so removed destinations do not pile up.
    static constexpr std::chrono::seconds kForgetAfter{30};
    // How long the destructor gives the worker to end; a look-up takes longer than this only
    // when the name server is slow, and then it is left to finish alone.
    static constexpr std::chrono::milliseconds kStopWait{100};

private:
    struct Entry {
        bool answered = false;
        bool resolved = false;
        bool queued = false;
        in_addr address{};
        Clock::time_point answeredAt{};
        Clock::time_point lastAsked{};
    };

    // Everything the worker touches; it holds its own reference, so the state outlives the
    // resolver for as long as a look-up is in progress.
    struct Shared {
        Shared(Lookup lookup, std::function<Clock::time_point()> clock)
            : lookup(std::move(lookup)), clock(std::move(clock)) {}

        // Caller holds entriesMutex.
        void requestLocked(const std::shared_ptr<Shared>& self, const std::string& host, Entry& entry);
        void forgetUnusedLocked(Clock::time_point now);
        void run();

        const Lookup lookup;
        const std::function<Clock::time_point()> clock;

        std::mutex entriesMutex;          // guards everything below
        std::condition_variable wake;     // work queued or stop asked
        std::condition_variable idle;     // queue drained
        std::condition_variable stopped;  // the worker ended
        std::map<std::string, Entry> entries;
        std::deque<std::string> queue;
        bool busy = false;
        bool stopping = false;
        bool workerRunning = false;  // started with the first host name
        unsigned long lookups = 0;
    };

    std::shared_ptr<Shared> shared;
};
