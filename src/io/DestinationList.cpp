/*
 * Guards every read and edit with one mutex; each edit raises revision, so getIfChanged can tell a
 * reader whether its copy is stale without copying the entries.
 */
#include "DestinationList.h"

void DestinationList::add(const std::string& destination) {
    std::lock_guard<std::mutex> lock(entriesMutex);
    entries.push_back(destination);
    ++revision;
}

bool DestinationList::remove(int index) {
    std::lock_guard<std::mutex> lock(entriesMutex);
    // A negative or past-the-end position answers false and leaves the revision as it was.
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) return false;
    entries.erase(entries.begin() + index);
    ++revision;
    return true;
}

std::vector<std::string> DestinationList::get() const {
    std::lock_guard<std::mutex> lock(entriesMutex);
    return entries;
}

size_t DestinationList::size() const {
    std::lock_guard<std::mutex> lock(entriesMutex);
    return entries.size();
}

void DestinationList::clear() {
    std::lock_guard<std::mutex> lock(entriesMutex);
    entries.clear();
    ++revision;
}

bool DestinationList::getIfChanged(uint64_t& seenRevision, std::vector<std::string>& out) const {
    std::lock_guard<std::mutex> lock(entriesMutex);
    // Example: a reader holding 0 against a list at revision 1 copies once and keeps 1, then gets
    // false until the next edit.
    if (seenRevision == revision) return false;
    out = entries;
    seenRevision = revision;
    return true;
}
