#pragma once
// An ordered list of "host:port" texts, edited by the GUI while the hub thread sends.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class DestinationList {
public:
    void add(const std::string& destination);
    // Removes the entry at this position; false when there is none.
    bool remove(int index);
    std::vector<std::string> get() const;
    size_t size() const;
    void clear();

    // Copies the entries into out only when the list changed since the revision given, so a
    // sender re-reads it once per edit instead of once per sample. True when it copied.
    bool getIfChanged(uint64_t& revision, std::vector<std::string>& out) const;

private:
    mutable std::mutex entriesMutex;  // guards entries and revision
    std::vector<std::string> entries;
    uint64_t revision = 1;  // changes with every edit; a reader starting at 0 always copies
};
