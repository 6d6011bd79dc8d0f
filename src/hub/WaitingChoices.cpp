/*
 * Keeps three kinds of waiting choice, each in its own ordered map: sources by camera position and
 * role, lens maps by the name of a source not yet listed, and missed maps by the name of a listed
 * source. The setters only record or erase entries. take removes and hands back everything that
 * waited for one source name once it appears, and removeCamera renumbers positions to follow the
 * camera list. The readers return pointers into the maps, so a caller uses them before the next
 * edit.
 */
#include "WaitingChoices.h"

#include <set>

// The empty text after the switch is reached only by a value outside the three roles, such as a
// cast int.
const char* WaitingChoices::roleName(Role role) {
    switch (role) {
        case Focus: return "focus";
        case Iris: return "iris";
        case Zoom: return "zoom";
    }
    return "";
}

void WaitingChoices::waitForSource(size_t camera, Role role, const std::string& source) {
    sources[{camera, role}] = source;
}

void WaitingChoices::waitForMap(const std::string& source, const std::string& map) {
    // Erasing instead of storing an empty name lets a later entry with no map cancel an earlier
    // one for the same source.
    if (map.empty())
        maps.erase(source);
    else
        maps[source] = map;
}

void WaitingChoices::drop(size_t camera, Role role) { sources.erase({camera, role}); }

// Kept apart from maps so that take never hands a missed map out; only dropMap clears it, and a
// second call overwrites the name.
void WaitingChoices::missMap(const std::string& source, const std::string& map) { missing[source] = map; }

void WaitingChoices::dropMap(const std::string& source) {
    maps.erase(source);
    missing.erase(source);
}

void WaitingChoices::removeCamera(size_t camera) {
    // The list closes the gap by assigning each later camera to the place before it, so its
    // waiting choices move with it.
    std::map<std::pair<size_t, Role>, std::string> moved;
    // Keys of a std::map are const, so the renumbered entries go into a new map. Example: with
    // cameras 0, 1 and 2 waiting and camera 1 removed, 0 stays, 1 is dropped and 2 becomes 1.
    for (auto& entry : sources) {
        const size_t at = entry.first.first;
        if (at == camera) continue;
        moved.emplace(std::make_pair(at > camera ? at - 1 : at, entry.first.second), std::move(entry.second));
    }
    sources = std::move(moved);
}

WaitingChoices::Taken WaitingChoices::take(const std::string& source) {
    Taken taken;
    // One source name may wait in several cameras and roles; all are collected in key order
    // (position, then role) and erased through the iterator erase returns.
    for (auto it = sources.begin(); it != sources.end();) {
        if (it->second == source) {
            taken.cameras.push_back(it->first);
            it = sources.erase(it);
        } else {
            ++it;
        }
    }
    auto map = maps.find(source);
    if (map != maps.end()) {
        taken.map = map->second;
        maps.erase(map);
    }
    return taken;
}

const std::string* WaitingChoices::sourceFor(size_t camera, Role role) const {
    auto it = sources.find({camera, role});
    return it == sources.end() ? nullptr : &it->second;
}

const std::string* WaitingChoices::mapFor(const std::string& source) const {
    auto it = maps.find(source);
    // Falling back to the missed map lets the save write either kind of map under the same source
    // name.
    return it != maps.end() ? &it->second : missingMapFor(source);
}

const std::string* WaitingChoices::missingMapFor(const std::string& source) const {
    auto it = missing.find(source);
    return it == missing.end() ? nullptr : &it->second;
}

std::vector<std::string> WaitingChoices::names() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // seen makes a name that waits in several places appear once, at its first place.
    auto add = [&](const std::string& name) {
        if (seen.insert(name).second) out.push_back(name);
    };
    for (const auto& entry : sources) add(entry.second);
    for (const auto& entry : maps) add(entry.first);
    return out;
}
