#pragma once
// Choices from "settings.xml" that wait for their source to appear: a camera's focus, iris or
// zoom source, and a source's lens map, each kept by name. Mirva 2 and network encoders are
// listed only once they first speak, long after the file is read, and in no fixed order; a
// saved position would name whatever came first. Not thread-safe: the hub guards it with
// `EncoderManager::waitingMutex`.
#include <array>
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

class WaitingChoices {
public:
    enum Role { Focus = 0, Iris = 1, Zoom = 2 };
    static const char* roleName(Role role);

    // The camera at that position takes the source of that name for that role once it appears.
    void waitForSource(size_t camera, Role role, const std::string& source);
    // The first source of that name to appear takes the lens map of that name; an empty map
    // name drops what waited for that source (a later entry of one name wins).
    void waitForMap(const std::string& source, const std::string& map);
    // The operator chose a source for that camera and role: the waiting one no longer counts.
    void drop(size_t camera, Role role);
    // The camera at that position left the list; those after it moved up one.
    void removeCamera(size_t camera);

    struct Taken {
        std::vector<std::pair<size_t, Role>> cameras;  // camera position and role, in that order
        std::string map;                               // empty: no lens map waited
        bool empty() const { return cameras.empty() && map.empty(); }
    };
    // A source of that name appeared: what waited for it, which waits no longer.
    Taken take(const std::string& source);

    // For the save: the name a camera waits for in that role (nullptr when none), the map
    // a name waits for (nullptr when none), and every waited-for name, those of the cameras
    // first, in camera and role order, then those of lens maps only, by name.
    const std::string* sourceFor(size_t camera, Role role) const;
    const std::string* mapFor(const std::string& source) const;
    std::vector<std::string> names() const;
    bool empty() const { return sources.empty() && maps.empty(); }

private:
    std::map<std::pair<size_t, Role>, std::string> sources;
    std::map<std::string, std::string> maps;
};
