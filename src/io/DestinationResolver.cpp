#include "DestinationResolver.h"

#include <arpa/inet.h>

#include "ofxNetworkUtils.h"

constexpr std::chrono::seconds DestinationResolver::kAnswerLifetime;
constexpr std::chrono::seconds DestinationResolver::kForgetAfter;

namespace {

bool isDottedAddress(const std::string& host, in_addr& address) {
    return inet_pton(AF_INET, host.c_str(), &address) == 1;
}

}  // namespace

DestinationResolver::DestinationResolver()
    : DestinationResolver([](const std::string& host, in_addr& address) { return resolveIPv4Host(host.c_str(), address); },
                          &Clock::now) {}

DestinationResolver::DestinationResolver(Lookup lookup, std::function<Clock::time_point()> clock)
    : lookup(std::move(lookup)), clock(std::move(clock)) {}

DestinationResolver::~DestinationResolver() {
    {
        std::lock_guard<std::mutex> lock(entriesMutex);
        stopping = true;
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

DestinationResolver::Status DestinationResolver::resolve(const std::string& host, in_addr& address) {
    if (isDottedAddress(host, address)) return Status::Resolved;

    Clock::time_point now = clock();
    std::lock_guard<std::mutex> lock(entriesMutex);
    Entry& entry = entries[host];
    entry.lastAsked = now;
    if (!entry.answered || now - entry.answeredAt >= kAnswerLifetime) requestLocked(host, entry);
    if (!entry.answered) return Status::Pending;
    if (!entry.resolved) return Status::Failed;
    address = entry.address;
    return Status::Resolved;
}

void DestinationResolver::prefetch(const std::string& host) {
    in_addr unused{};
    if (isDottedAddress(host, unused)) return;
    Clock::time_point now = clock();
    std::lock_guard<std::mutex> lock(entriesMutex);
    Entry& entry = entries[host];
    entry.lastAsked = now;
    if (!entry.answered || now - entry.answeredAt >= kAnswerLifetime) requestLocked(host, entry);
}

void DestinationResolver::requestLocked(const std::string& host, Entry& entry) {
    if (entry.queued || stopping) return;
    entry.queued = true;
    queue.push_back(host);
    if (!worker.joinable()) worker = std::thread(&DestinationResolver::run, this);
    wake.notify_one();
}

bool DestinationResolver::waitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(entriesMutex);
    return idle.wait_for(lock, limit, [this] { return queue.empty() && !busy; });
}

unsigned long DestinationResolver::lookupCount() const {
    std::lock_guard<std::mutex> lock(entriesMutex);
    return lookups;
}

void DestinationResolver::forgetUnusedLocked(Clock::time_point now) {
    for (auto it = entries.begin(); it != entries.end();) {
        if (!it->second.queued && now - it->second.lastAsked >= kForgetAfter)
            it = entries.erase(it);
        else
            ++it;
    }
}

void DestinationResolver::run() {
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
        Clock::time_point now = clock();
        lock.lock();

        Entry& entry = entries[host];
        entry.answered = true;
        entry.resolved = resolved;
        if (resolved) entry.address = address;
        entry.answeredAt = now;
        entry.queued = false;
        if (entry.lastAsked == Clock::time_point{}) entry.lastAsked = now;
        forgetUnusedLocked(now);
        busy = false;
        if (queue.empty()) idle.notify_all();
    }
    busy = false;
    idle.notify_all();
}
