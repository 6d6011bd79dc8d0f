#pragma once
// An ordered list of "host:port" texts, edited by the GUI while the hub thread sends.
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

private:
    mutable std::mutex entriesMutex;  // guards entries
    std::vector<std::string> entries;
};
