/*
 * Turns host texts into IPv4 addresses through a cache of entries shared with one detached worker
 * thread. resolve and prefetch read the cache under entriesMutex and queue a look-up when a name
 * has no answer or one at least kAnswerLifetime old; requestLocked starts the worker when none
 * runs. The worker takes names off the queue, runs the blocking look-up with the mutex released,
 * writes the answer back, and then forgets names not asked for within kForgetAfter. The destructor
 * sets stopping and waits briefly for the worker to say it ended.
 */
#include "DestinationResolver.h"

#include <arpa/inet.h>

#include <thread>

#include "ofxNetworkUtils.h"

// Namespace-scope definitions of the constants, which compilers before C++17 need once a constant
// is bound to a reference, as kStopWait is by wait_for.
constexpr std::chrono::seconds DestinationResolver::kAnswerLifetime;
constexpr std::chrono::seconds DestinationResolver::kForgetAfter;
constexpr std::chrono::milliseconds DestinationResolver::kStopWait;

namespace {

// inet_pton answers 1 only for a valid dotted IPv4 text, so a host name falls through to the
// cache.
bool isDottedAddress(const std::string& host, in_addr& address) {
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

DestinationResolver::DestinationResolver()
    : DestinationResolver([](const std::string& host, in_addr& address) { return resolveIPv4Host(host.c_str(), address); },
                          &Clock::now) {}

DestinationResolver::DestinationResolver(Lookup lookup, std::function<Clock::time_point()> clock)
    : shared(std::make_shared<Shared>(std::move(lookup), std::move(clock))) {}

DestinationResolver::~DestinationResolver() {
    std::unique_lock<std::mutex> lock(shared->entriesMutex);
    shared->stopping = true;
    shared->wake.notify_all();
    // An idle worker ends at once; one inside a look-up is left behind with its own
    // reference to the state.
    shared->stopped.wait_for(lock, kStopWait, [this] { return !shared->workerRunning; });
}

DestinationResolver::Status DestinationResolver::resolve(const std::string& host, in_addr& address) {
    // A dotted address returns before the lock is taken and never reaches the worker, so it adds
    // nothing to lookups.
    if (isDottedAddress(host, address)) return Status::Resolved;

    Clock::time_point now = shared->clock();
    std::lock_guard<std::mutex> lock(shared->entriesMutex);
    // operator[] creates the entry on the first ask; stamping lastAsked here is what keeps a name
    // in use from being forgotten.
    Entry& entry = shared->entries[host];
    entry.lastAsked = now;
    // A stale answer is refreshed but still served: answered at 0 s and asked at 1.5 s, the name
    // is queued again and the old address is returned as Resolved.
    if (!entry.answered || now - entry.answeredAt >= kAnswerLifetime) shared->requestLocked(shared, host, entry);
    if (!entry.answered) return Status::Pending;
    if (!entry.resolved) return Status::Failed;
    address = entry.address;
    return Status::Resolved;
}

void DestinationResolver::prefetch(const std::string& host) {
    in_addr unused{};
    if (isDottedAddress(host, unused)) return;
    Clock::time_point now = shared->clock();
    std::lock_guard<std::mutex> lock(shared->entriesMutex);
    Entry& entry = shared->entries[host];
    entry.lastAsked = now;
    if (!entry.answered || now - entry.answeredAt >= kAnswerLifetime) shared->requestLocked(shared, host, entry);
}

void DestinationResolver::Shared::requestLocked(const std::shared_ptr<Shared>& self, const std::string& host,
                                                Entry& entry) {
    // A name already queued is not queued twice, and nothing is queued once stopping is set.
    if (entry.queued || stopping) return;
    entry.queued = true;
    queue.push_back(host);
    if (!workerRunning) {
        workerRunning = true;
        // The thread captures its own copy of the shared pointer, so the state lives until the
        // worker returns even after the resolver is gone.
        std::thread([self] { self->run(); }).detach();
    }
    wake.notify_one();
}

bool DestinationResolver::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(shared->entriesMutex);
    // busy covers the time the mutex is released for a look-up, when the queue may already be
    // empty but an answer is still to come.
    return shared->idle.wait_for(lock, limit, [this] { return shared->queue.empty() && !shared->busy; });
}

unsigned long DestinationResolver::lookupCount() const {
    std::lock_guard<std::mutex> lock(shared->entriesMutex);
    return shared->lookups;
}

void DestinationResolver::Shared::forgetUnusedLocked(Clock::time_point now) {
    for (auto it = entries.begin(); it != entries.end();) {
        // A queued entry is kept however old, since the worker is about to write its answer into
        // it.
        if (!it->second.queued && now - it->second.lastAsked >= kForgetAfter)
            it = entries.erase(it);
        else
            ++it;
    }
}

void DestinationResolver::Shared::run() {
    std::unique_lock<std::mutex> lock(entriesMutex);
    while (true) {
        wake.wait(lock, [this] { return stopping || !queue.empty(); });
        if (stopping) break;
        std::string host = std::move(queue.front());
        queue.pop_front();
        busy = true;
        ++lookups;

        // The name server may take long: nobody waits on the guard meanwhile.
        lock.unlock();
        in_addr address{};
        bool resolved = lookup(host, address);
        lock.lock();
        // The resolver may have gone meanwhile, and with it whatever its clock reads.
        if (stopping) break;
        Clock::time_point now = clock();

        Entry& entry = entries[host];
        entry.answered = true;
        entry.resolved = resolved;
        if (resolved) entry.address = address;
        entry.answeredAt = now;
        entry.queued = false;
        // A zero lastAsked would count as unasked since the clock's epoch and be forgotten at
        // once, so the answer time stands in.
        if (entry.lastAsked == Clock::time_point{}) entry.lastAsked = now;
        forgetUnusedLocked(now);
        busy = false;
        if (queue.empty()) idle.notify_all();
    }
    // Reached only through stopping; clearing the flags and notifying lets waitIdle and the
    // destructor return.
    busy = false;
    workerRunning = false;
    idle.notify_all();
    stopped.notify_all();
}
