#pragma once
// "settings.xml" in the data folder: reads it into the hub once at start and writes the hub's
// state into it on request. Cameras keep their sources, and sources their lens maps, by name:
// a choice whose source is not listed yet waits for it (`WaitingChoices`), and a lens map is
// found by its file name wherever the folder's listing puts it today. Main thread only.
#include <string>
#include <vector>

#include "EncoderManager.h"
#include "ofxXmlSettings.h"

class SettingsFile {
public:
    // Works on `xml`, the application's settings document, which outlives it.
    SettingsFile(EncoderManager& manager, ofxXmlSettings& xml);

    // Loads the file and applies it: destinations, cameras, lens-map choices, rate, delay and
    // the adapter's selection. False, with nothing read, when the file does not load.
    bool load();
    // Writes the whole file anew from the current state; a failure says why on the console
    // and keeps the old file.
    void save();
    // A file that is there but did not load is kept as "settings.xml.bad" beside it. True when
    // the file may be replaced (it was kept, or there is none), false when it must stay.
    static bool keepUnloadable();
    // "settings:ipAddress" alone, read only, quietly: "" when the file does not load.
    static std::string savedAdapterAddress();

private:
    // One `encoder` entry as read: the source's name and its lens map, by name when the entry
    // holds `mapName`, else by position only (a file written before names were kept).
    struct SavedSource {
        bool named;
        std::string name;
        int map;
        bool mapNamed;
        std::string mapName;
    };
    struct SavedCamera {
        std::string name;
        int positions[3];  // by WaitingChoices::Role
    };
    std::vector<SavedSource> readSources();
    std::vector<SavedCamera> readCameras();
    // Both with waitingMutex held, `listed` being the source list looked at under it. A choice
    // whose source is not in `listed` waits for it; the lines say what could not be had.
    void applyCameras(const std::vector<SavedCamera>& cameras, const std::vector<SavedSource>& sources,
                      const std::vector<EncoderObject*>& listed);
    void applyMaps(const std::vector<SavedSource>& sources, const std::vector<EncoderObject*>& listed,
                   std::vector<std::string>& lines);

    EncoderManager& manager;
    ofxXmlSettings& xml;
};
