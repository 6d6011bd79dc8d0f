// One "settings.xml", as the program finds it in its data folder at start: read by
// ofApp::loadSettings into a fresh application object whose hub has listed the placeholder and
// two sources, as at the end of set-up. Whatever the file holds: every camera's sources are
// positions in the source list, the rate and the delay lie in the sliders' ranges, the address
// is one the selector offers, and the source list is left as it was; a file that does not load
// leaves the start state, is kept byte for byte as "settings.xml.bad" and is replaced by the
// start state. The state then survives a restart: the saved file loads, gives the same state
// up to what the format itself changes (blanks condensed, bytes that are not UTF-8 replaced, a
// text of blanks read as absent), and saved again is the same file byte for byte.
//
// Free of sockets and threads besides the XML reader's own short-lived one: a destination that
// the load adds would start its host's look-up on a worker thread ahead of the first send.
// Nothing is sent here, so the link replaces that prefetch by __wrap_ below. (Each application
// object lists the adapters from the host's own name, as the program does, through the system
// resolver.)
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <utf8.h>

#include "FuzzCheck.h"
#include "FuzzDataFolder.h"
#include "ofApp.h"
#include "ofFileUtils.h"
#include "ofLog.h"

// DestinationTargets::prefetch(const std::string&), which the linker sends here
// (fuzz/CMakeLists.txt).
extern "C" void __wrap__ZN18DestinationTargets8prefetchERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE(
    DestinationTargets*, const std::string&) {}

namespace {

const char* const kSettingsFile = "settings.xml";
const char* const kSettingsCopy = "settings.xml.bad";
const char* const kSourceNames[] = {"None", "dev1", "dev 2"};
constexpr size_t kSourceCount = sizeof(kSourceNames) / sizeof(kSourceNames[0]);

// The application object without a window and without the hub's threads: what the hub's
// set-up gives the settings is the source list and the delay's name and range.
std::unique_ptr<ofApp> makeApp() {
    auto app = std::make_unique<ofApp>();
    app->manager.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
    std::lock_guard<std::mutex> lock(app->manager.encodersMutex);
    for (const char* name : kSourceNames) {
        auto source = std::make_unique<EncoderObject>();
        source->name = name;
        app->manager.encoders.push_back(std::move(source));
    }
    return app;
}

struct CameraState {
    std::string name;
    int focus, iris, zoom;
};

struct State {
    std::vector<std::string> mirva2;
    std::vector<std::string> osc;
    std::vector<CameraState> cameras;
    std::vector<std::string> sourceNames;
    std::vector<int> maps;
    int rate = 0;
    float delay = 0;
    std::string ip;
    int ipIndex = 0;
};

State stateOf(ofApp& app) {
    State s;
    EncoderManager& hub = app.manager;
    s.mirva2 = hub.mirva2Sender.destinations.get();
    s.osc = hub.oscSender.destinations.get();
    {
        std::lock_guard<std::mutex> lock(hub.camerasMutex);
        for (const Camera& c : hub.cameras)
            s.cameras.push_back({c.name.get(), c.focusSource.get(), c.irisSource.get(), c.zoomSource.get()});
    }
    for (const EncoderObject* source : hub.sourcesSnapshot()) {
        s.sourceNames.push_back(source->name);
        s.maps.push_back(source->mapIndex.get());
    }
    s.rate = hub.outputer.outputRate.get();
    s.delay = hub.outputDelay.get();
    s.ip = hub.mirva2Sender.adapterSelector.selectedIP.get();
    s.ipIndex = hub.mirva2Sender.adapterSelector.selectedIndex.get();
    return s;
}

// What a save and a load keep of a text: the writer replaces bytes that are not UTF-8, the
// reader drops leading and trailing blanks, makes a run of them one, and reads a text of
// nothing else as absent. Other white space is written as character references and kept.
// The save writes every element, so only a list entry's text can read as absent; a camera's
// name element that is there without text is an empty name.
std::string kept(const std::string& text, const std::string& absent) {
    const std::string valid = utf8::is_valid(text.begin(), text.end()) ? text : utf8::replace_invalid(text);
    std::string out;
    bool blank = false;
    for (char c : valid) {
        if (c == ' ') {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += c;
    }
    return out.empty() ? absent : out;
}

// What must hold after any load, or after a load that failed and wrote the start state.
void checkLoaded(const State& s, const ofApp& app, bool fileLoaded) {
    const int listed = static_cast<int>(kSourceCount);
    for (const CameraState& c : s.cameras) {
        for (int source : {c.focus, c.iris, c.zoom}) FUZZ_CHECK(source >= 0 && source < listed);
    }
    FUZZ_CHECK(s.rate >= Outputer::minRate && s.rate <= Outputer::maxRate);
    const double period = static_cast<double>(app.manager.outputer.getPeriodNs());
    FUZZ_CHECK(std::fabs(period - 1e9 / s.rate) <= 1.0);
    FUZZ_CHECK(s.delay >= 0.0f && s.delay <= 1.0f);
    FUZZ_CHECK(s.sourceNames.size() == kSourceCount);
    for (size_t i = 0; i < kSourceCount; ++i) FUZZ_CHECK(s.sourceNames[i] == kSourceNames[i]);

    const std::vector<std::string>& adapters = app.manager.mirva2Sender.adapterSelector.adapters;
    if (!fileLoaded) {
        // Nothing was read: the start state, as the hub's set-up left it.
        FUZZ_CHECK(s.mirva2.empty() && s.osc.empty() && s.cameras.empty());
        FUZZ_CHECK(s.rate == 500 && s.delay == 0.0f && s.ip == "0.0.0.0");
        for (int map : s.maps) FUZZ_CHECK(map == 0);
        return;
    }
    // The address chosen is a listed one, at its position; with nothing listed, loopback.
    if (adapters.empty()) {
        FUZZ_CHECK(s.ip == "127.0.0.1" && s.ipIndex == 0);
    } else {
        FUZZ_CHECK(s.ipIndex >= 0 && static_cast<size_t>(s.ipIndex) < adapters.size());
        FUZZ_CHECK(adapters[static_cast<size_t>(s.ipIndex)] == s.ip);
    }
}

// The bytes of a text, printable ASCII as it stands and the rest as \xNN.
std::string escaped(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// A text that a restart must give back, with both texts shown when it does not.
void checkText(const std::string& after, const std::string& expected, const char* what) {
    if (after == expected) return;
    std::fprintf(stderr, "%s read back as \"%s\", expected \"%s\"\n", what, escaped(after).c_str(),
                 escaped(expected).c_str());
    FUZZ_CHECK(after == expected);
}

// Whether a save and a load give this state back unchanged.
bool keepsAsItIs(const State& s) {
    for (const std::vector<std::string>* list : {&s.mirva2, &s.osc}) {
        for (const std::string& text : *list) {
            if (kept(text, "") != text) return false;
        }
    }
    for (const CameraState& c : s.cameras) {
        if (kept(c.name, "") != c.name) return false;
    }
    return s.ip != "0.0.0.0";
}

// One restart: a fresh application object loads the file that the last one saved (`file`),
// which must give the last state back up to what the format changes; then it saves in its
// turn, into `file`. The address comes back only when it is one the selector lists
// ("0.0.0.0" of the start state is not: it becomes loopback).
State restart(const FuzzDataFolder& folder, const State& before, std::string& file) {
    std::unique_ptr<ofApp> app = makeApp();
    app->loadSettings();
    // It loaded: a file that does not is replaced.
    FUZZ_CHECK(folder.read(kSettingsFile) == file);
    const State after = stateOf(*app);
    checkLoaded(after, *app, true);

    FUZZ_CHECK(after.mirva2.size() == before.mirva2.size());
    for (size_t i = 0; i < before.mirva2.size(); ++i) checkText(after.mirva2[i], kept(before.mirva2[i], ""), "mirva2 ip");
    FUZZ_CHECK(after.osc.size() == before.osc.size());
    for (size_t i = 0; i < before.osc.size(); ++i) checkText(after.osc[i], kept(before.osc[i], ""), "osc ip");
    FUZZ_CHECK(after.cameras.size() == before.cameras.size());
    for (size_t i = 0; i < before.cameras.size(); ++i) {
        const CameraState& a = after.cameras[i];
        const CameraState& b = before.cameras[i];
        checkText(a.name, kept(b.name, ""), "camera name");
        FUZZ_CHECK(a.focus == b.focus && a.iris == b.iris && a.zoom == b.zoom);
    }
    FUZZ_CHECK(after.maps == before.maps);
    FUZZ_CHECK(after.rate == before.rate);
    // Saved with 9 decimals: the same delay to the nanosecond.
    FUZZ_CHECK(std::fabs(static_cast<double>(after.delay) - before.delay) <= 1e-9);
    const std::vector<std::string>& adapters = app->manager.mirva2Sender.adapterSelector.adapters;
    if (std::find(adapters.begin(), adapters.end(), before.ip) != adapters.end()) FUZZ_CHECK(after.ip == before.ip);

    app->saveSettings();
    file = folder.read(kSettingsFile);
    return after;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const FuzzDataFolder folder("settings-fuzz");
    // Missing tags and unreadable files are logged on every input; the checks say what matters.
    ofSetLogLevel(OF_LOG_SILENT);
    folder.write(kSettingsFile, data, size);

    std::string saved;
    State state;
    {
        std::unique_ptr<ofApp> app = makeApp();
        app->loadSettings();
        // Only a file that does not load is written at start, with the start state.
        const std::string atStart = folder.read(kSettingsFile);
        const std::string input(reinterpret_cast<const char*>(data), size);
        const bool fileLoaded = atStart == input;
        if (!fileLoaded) FUZZ_CHECK(folder.read(kSettingsCopy) == input);
        state = stateOf(*app);
        checkLoaded(state, *app, fileLoaded);
        app->saveSettings();
        saved = folder.read(kSettingsFile);
        if (!fileLoaded) FUZZ_CHECK(saved == atStart);
    }

    // What the format cannot keep (blanks, bytes that are not UTF-8, the start state's
    // address, which the selector does not list) changes at the first restart; from then on
    // every restart writes the same file byte for byte.
    if (!keepsAsItIs(state)) state = restart(folder, state, saved);
    std::string savedAgain = saved;
    restart(folder, state, savedAgain);
    if (savedAgain != saved) {
        size_t at = 0;
        while (at < saved.size() && at < savedAgain.size() && saved[at] == savedAgain[at]) ++at;
        const size_t from = at > 40 ? at - 40 : 0;
        std::fprintf(stderr, "the second save differs from byte %zu on:\n  first:  \"%s\"\n  second: \"%s\"\n", at,
                     escaped(saved.substr(from, 100)).c_str(), escaped(savedAgain.substr(from, 100)).c_str());
    }
    FUZZ_CHECK(savedAgain == saved);
    return 0;
}
