#pragma once
// Choices from "settings.xml" that wait for their source to appear: a camera's focus, iris or
// zoom source, and a source's lens map, each kept by name. Mirva 2 and network encoders are
// listed only once they first speak, long after the file is read, and in no fixed order; a
// saved position would name whatever came first. Also the lens maps that listed sources chose
// by name but that are not in the folder: such a source maps through "None" and keeps the
// name, so that a save writes it and the file put back brings the choice back. Not
// thread-safe: the hub guards it with `EncoderManager::waitingMutex`.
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
    // A listed source whose lens map of that name is not in the folder.
    void missMap(const std::string& source, const std::string& map);
    // The map of every source of that name was chosen anew (by the operator, a load or a
    // reload that found the missing file): no name waits or is missed for it any more.
    void dropMap(const std::string& source);
    // The camera at that position left the list; those after it moved up one.
    void removeCamera(size_t camera);

    struct Taken {
        std::vector<std::pair<size_t, Role>> cameras;  // camera position and role, in that order
        std::string map;                               // empty: no lens map waited
        bool empty() const { return cameras.empty() && map.empty(); }
    };
    // A source of that name appeared: what waited for it, which waits no longer.
    Taken take(const std::string& source);

    // For the save: the name a camera waits for in that role (nullptr when none), the map a
    // source waits for or misses (nullptr when none), and every name that waits to be listed,
    // those of the cameras first, in camera and role order, then those of lens maps only, by name.
    const std::string* sourceFor(size_t camera, Role role) const;
    const std::string* mapFor(const std::string& source) const;
    std::vector<std::string> names() const;
    // For a reload of the maps: the map a listed source misses (nullptr when none).
    const std::string* missingMapFor(const std::string& source) const;
    bool empty() const { return sources.empty() && maps.empty() && missing.empty(); }

private:
    std::map<std::pair<size_t, Role>, std::string> sources;
    std::map<std::string, std::string> maps;     // by the name of a source not listed yet
    std::map<std::string, std::string> missing;  // by the name of a listed source
};
