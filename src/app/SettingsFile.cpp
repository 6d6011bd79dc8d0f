#include "SettingsFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "ofFileUtils.h"
#include "ofLog.h"
#include "ofUtils.h"

namespace {
const char* const kSettingsFile = "settings.xml";
constexpr WaitingChoices::Role kRoles[] = {WaitingChoices::Focus, WaitingChoices::Iris, WaitingChoices::Zoom};

// The GUI's sliders keep the rate within 1..1000 and the delay within 0..1 second; a file,
// edited by hand or written by another build, is held to the same.
int clampRate(int rate) { return std::clamp(rate, Outputer::minRate, Outputer::maxRate); }
float clampDelay(double seconds) {
    if (!(seconds >= 0.0)) return 0.0f;  // negative or NaN
    return static_cast<float>(std::min(seconds, 1.0));
}

// Calls `read` inside each `entry` of the first list element `list`, in file order. A missing
// list reads nothing (and the addon logs the tag it cannot enter).
template <class Read>
void readEach(ofxXmlSettings& xml, const std::string& list, const std::string& entry, Read read) {
    if (!xml.pushTag(list)) return;
    const int count = xml.getNumTags(entry);
    for (int i = 0; i < count; ++i) {
        if (!xml.pushTag(entry, i)) continue;
        read();
        xml.popTag();
    }
    xml.popTag();
}

// Each "node" of the list element `tag` gives one destination, its "ip" empty when missing.
template <class Sender>
void loadDestinations(ofxXmlSettings& xml, const std::string& tag, Sender& sender) {
    readEach(xml, tag, "node", [&] { sender.addDestination(xml.getValue("ip", std::string())); });
}

// Adds the list element `list` at the current level and in it one `entry` per item, in order,
// calling `write` for each inside its entry.
template <class Item, class Write>
void writeEach(ofxXmlSettings& xml, const std::string& list, const std::string& entry, const std::vector<Item>& items,
               Write write) {
    xml.addTag(list);
    xml.pushTag(list);
    for (const Item& item : items) {
        xml.pushTag(entry, xml.addTag(entry));
        write(item);
        xml.popTag();
    }
    xml.popTag();
}

void saveDestinations(ofxXmlSettings& xml, const std::string& tag, const std::vector<std::string>& destinations) {
    writeEach(xml, tag, "node", destinations, [&](const std::string& destination) { xml.setValue("ip", destination); });
}

// The position of each name in a listing, the first where a name repeats; "None" at 0 is
// nobody's name.
std::unordered_map<std::string, int> positionsByName(const std::vector<std::string>& names) {
    std::unordered_map<std::string, int> positions;
    for (size_t i = 1; i < names.size(); ++i) positions.emplace(names[i], static_cast<int>(i));
    return positions;
}
}  // namespace

SettingsFile::SettingsFile(EncoderManager& manager, ofxXmlSettings& xml) : manager(manager), xml(xml) {}

bool SettingsFile::keepUnloadable() {
    // A settings file that is there but does not load is most often a hand edit gone wrong,
    // and the start replaces it: its bytes are first kept beside it (an older copy of that name
    // is replaced), written as atomically as the file itself.
    const std::string path = ofToDataPath(kSettingsFile);
    const std::string kept = path + ".bad";
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status)) return true;
    std::string reason = "it is a folder";
    if (!std::filesystem::is_directory(status)) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.is_open() || in.bad()) {
            reason = std::strerror(errno);
        } else if (ofReplaceFileContent(kept, bytes, reason)) {
            ofLogWarning("ofApp") << "\"" << path << "\" could not be loaded: kept it as \"" << kept
                                  << "\" before writing the settings in use in its place";
            return true;
        }
    }
    ofLogError("ofApp") << "\"" << path << "\" could not be loaded nor kept as \"" << kept << "\" (" << reason
                        << "): left as it is, the settings are not saved";
    return false;
}

std::string SettingsFile::savedAdapterAddress() {
    ofxXmlSettings peek;
    // Quiet: the load after the hub's set-up says what is wrong with a file. Set on the main
    // thread before any other thread of the program runs.
    const ofLogLevel level = ofGetLogLevel();
    ofSetLogLevel(OF_LOG_SILENT);
    const bool loaded = peek.loadFile(kSettingsFile);
    ofSetLogLevel(level);
    return loaded ? peek.getValue("settings:ipAddress", std::string()) : std::string();
}

std::vector<SettingsFile::SavedSource> SettingsFile::readSources() {
    // In the file's order: a camera's saved position p means the name of its p-th entry.
    std::vector<SavedSource> sources;
    readEach(xml, "encoders", "encoder", [&] {
        sources.push_back({xml.tagExists("name"), xml.getValue("name", std::string()), xml.getValue("map", 0),
                           xml.tagExists("mapName"), xml.getValue("mapName", std::string())});
    });
    return sources;
}

std::vector<SettingsFile::SavedCamera> SettingsFile::readCameras() {
    std::vector<SavedCamera> cameras;
    readEach(xml, "cameras", "camera", [&] {
        // An empty name is a camera left unnamed, which is not sent: it comes back so. Only a
        // camera without the element gets the default.
        cameras.push_back({xml.tagExists("name") ? xml.getValue("name", std::string()) : std::string("camera"),
                           {xml.getValue("focus", 0), xml.getValue("iris", 0), xml.getValue("zoom", 0)}});
    });
    return cameras;
}

void SettingsFile::applyCameras(const std::vector<SavedCamera>& saved, const std::vector<SavedSource>& sources,
                                const std::vector<EncoderObject*>& listed) {
    std::unordered_map<std::string, int> listedPositions;  // the first of each name
    for (size_t p = 0; p < listed.size(); ++p) listedPositions.emplace(listed[p]->name, static_cast<int>(p));

    // Read whole before they are listed, so the hub never samples a camera half read, and
    // listed at once: the hub holds the list's lock for a walk over every camera, and a lock
    // taken per camera would wait for a walk that grows with each one.
    std::vector<Camera> read(saved.size());
    struct Wait {
        size_t camera;
        WaitingChoices::Role role;
        std::string source;
    };
    std::vector<Wait> waits;
    for (size_t i = 0; i < saved.size(); ++i) {
        Camera& camera = read[i];
        ofParameter<int>* roles[] = {&camera.focusSource, &camera.irisSource, &camera.zoomSource};
        for (WaitingChoices::Role role : kRoles) {
            const int position = saved[i].positions[role];
            int now = 0;
            if (position > 0 && static_cast<size_t>(position) < sources.size() && sources[position].named) {
                // By the name it had: where that name is listed now, or once it appears.
                auto found = listedPositions.find(sources[position].name);
                if (found != listedPositions.end())
                    now = found->second;
                else
                    waits.push_back({i, role, sources[position].name});
            } else if (position > 0 && static_cast<size_t>(position) < listed.size()) {
                now = position;  // no name for it: only a position listed now counts
            }
            roles[role]->set(now);
        }
        camera.name.set(saved[i].name);
    }
    size_t first = 0;
    {
        std::lock_guard<std::mutex> lock(manager.camerasMutex);
        first = manager.cameras.size();
        manager.cameras.insert(manager.cameras.end(), read.begin(), read.end());
    }
    for (const Wait& wait : waits) manager.waitingChoices.waitForSource(first + wait.camera, wait.role, wait.source);
}

void SettingsFile::applyMaps(const std::vector<SavedSource>& sources, const std::vector<EncoderObject*>& listed,
                             std::vector<std::string>& lines) {
    const std::vector<std::string> mapNames = manager.lensMapStore.getNames();
    const std::unordered_map<std::string, int> mapPositions = positionsByName(mapNames);
    for (const SavedSource& saved : sources) {
        // By the map's name wherever the folder lists it today; "None" for an empty name and,
        // with a line, for a map no longer in the folder, whose name is kept for the next save.
        // An entry without a map name gives its position, as files written before names were.
        int position = saved.map;
        bool missing = false;
        if (saved.mapNamed) {
            auto found = mapPositions.find(saved.mapName);
            position = found == mapPositions.end() ? 0 : found->second;
            missing = position == 0 && !saved.mapName.empty();
        }
        bool found = false;
        for (EncoderObject* source : listed) {
            std::cout << source->name << '\n';
            if (source->name != saved.name) continue;
            source->mapIndex.set(position);
            found = true;
        }
        if (found) {
            // A later entry of one name wins, in what is missed too.
            manager.waitingChoices.dropMap(saved.name);
            if (missing) {
                manager.waitingChoices.missMap(saved.name, saved.mapName);
                lines.push_back(EncoderManager::mapMissingLine(saved.mapName, saved.name));
            }
            continue;
        }
        if (!saved.named) continue;
        // Not listed yet: the source waits for the map by its name, which a map saved meanwhile
        // cannot move.
        std::string waitFor = saved.mapName;
        if (!saved.mapNamed && saved.map > 0 && static_cast<size_t>(saved.map) < mapNames.size())
            waitFor = mapNames[saved.map];
        manager.waitingChoices.waitForMap(saved.name, waitFor);
    }
}

bool SettingsFile::load() {
    if (!xml.loadFile(kSettingsFile)) return false;

    loadDestinations(xml, "mirva2", manager.mirva2Sender);
    loadDestinations(xml, "osc", manager.oscSender);

    const std::vector<SavedSource> sources = readSources();
    const std::vector<SavedCamera> cameras = readCameras();
    std::vector<std::string> lines;
    {
        // Held from the look at the list to the last waiting choice, so the hub offers every
        // source it lists after that look to the choices waiting for it.
        std::lock_guard<std::mutex> waitLock(manager.waitingMutex);
        const std::vector<EncoderObject*> listed = manager.sourcesSnapshot();
        applyCameras(cameras, sources, listed);
        applyMaps(sources, listed, lines);
    }
    std::cout << std::flush;
    for (const std::string& line : lines) std::cout << line << std::endl;

    manager.outputer.outputRate.set(clampRate(xml.getValue("settings:outputrate", 500)));
    manager.outputDelay.set(clampDelay(xml.getValue("settings:delayms", 0.0)));
    // Moves the selection only: the sockets stay on the interface they were opened on.
    manager.mirva2Sender.adapterSelector.selectedIP.set(xml.getValue("settings:ipAddress", std::string("127.0.0.1")));
    return true;
}

void SettingsFile::save() {
    // What the hub thread shares is copied out under its guards, so no lock is held while the
    // document is built and written.
    struct CameraEntry {
        std::string name;
        int focus, iris, zoom;
    };
    struct SourceEntry {
        std::string name;
        int map;              // its position in today's listing; 0 for a map not in the folder
        bool mapNamed;        // false for a position that names no map, which is kept as it is
        std::string mapName;  // empty for "None"
    };
    std::vector<CameraEntry> cameras;
    std::vector<SourceEntry> sources;
    {
        // Choices still waiting are kept: their names follow the listed sources, with the maps
        // they wait for, and the waiting cameras point at them. Held through the copy, so no
        // choice is applied halfway through it.
        std::lock_guard<std::mutex> waitLock(manager.waitingMutex);
        const WaitingChoices& waiting = manager.waitingChoices;
        const std::vector<std::string> mapNames = manager.lensMapStore.getNames();
        const std::unordered_map<std::string, int> mapPositions = positionsByName(mapNames);
        // A map waited for or missed by name is written by that name, found in the folder or not.
        auto byName = [&](const std::string& source, const std::string& map) {
            auto found = mapPositions.find(map);
            return SourceEntry{source, found == mapPositions.end() ? 0 : found->second, true, map};
        };
        auto chosen = [&](const EncoderObject& source) {
            const int map = source.mapIndex.get();
            const bool inList = map >= 0 && static_cast<size_t>(map) < mapNames.size();
            return SourceEntry{source.name, map, inList, map > 0 && inList ? mapNames[map] : std::string()};
        };
        std::unordered_map<std::string, int> positions;  // the first entry of each name
        for (const EncoderObject* source : manager.sourcesSnapshot()) {
            positions.emplace(source->name, static_cast<int>(sources.size()));
            const std::string* map = waiting.mapFor(source->name);
            sources.push_back(map ? byName(source->name, *map) : chosen(*source));
        }
        auto positionOf = [&](const std::string& name) {
            auto found = positions.emplace(name, static_cast<int>(sources.size()));
            if (found.second) {
                const std::string* map = waiting.mapFor(name);
                sources.push_back(byName(name, map ? *map : std::string()));
            }
            return found.first->second;
        };
        {
            std::lock_guard<std::mutex> lock(manager.camerasMutex);
            for (size_t c = 0; c < manager.cameras.size(); ++c) {
                const Camera& camera = manager.cameras[c];
                auto position = [&](WaitingChoices::Role role, const ofParameter<int>& source) {
                    const std::string* name = waiting.sourceFor(c, role);
                    return name ? positionOf(*name) : source.get();
                };
                cameras.push_back({camera.name.get(), position(WaitingChoices::Focus, camera.focusSource),
                                   position(WaitingChoices::Iris, camera.irisSource),
                                   position(WaitingChoices::Zoom, camera.zoomSource)});
            }
        }
        // A name that only a lens map waits for is kept too, with the map's name.
        for (const std::string& name : waiting.names()) positionOf(name);
    }

    while (xml.popTag() > 0) {
    }
    xml.clear();
    xml.setValue("settings:outputrate", manager.outputer.outputRate.get());
    xml.setValue("settings:delayms", static_cast<double>(manager.outputDelay.get()));
    saveDestinations(xml, "mirva2", manager.mirva2Sender.destinations.get());
    saveDestinations(xml, "osc", manager.oscSender.destinations.get());

    writeEach(xml, "cameras", "camera", cameras, [&](const CameraEntry& camera) {
        xml.setValue("name", camera.name);
        xml.setValue("focus", camera.focus);
        xml.setValue("iris", camera.iris);
        xml.setValue("zoom", camera.zoom);
    });

    // `map` stays the position in today's listing, which is all that older builds read; this
    // build reads the map by `mapName`, which a map added to or removed from the folder does
    // not move. A position that names no map (kept from a file as it stood) has no name to
    // write and stays a bare position.
    writeEach(xml, "encoders", "encoder", sources, [&](const SourceEntry& source) {
        xml.setValue("name", source.name);
        xml.setValue("map", source.map);
        if (source.mapNamed) xml.setValue("mapName", source.mapName);
    });

    xml.setValue("settings:ipAddress", manager.mirva2Sender.adapterSelector.selectedIP.get());
    // Written beside the old file and renamed over it: a failed save leaves the old file whole,
    // and the kit logs why at error level.
    xml.saveFile(kSettingsFile);
}
