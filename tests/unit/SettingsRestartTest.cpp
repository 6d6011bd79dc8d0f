// A crew's set-up after a restart: cameras and lens maps saved for sources that are listed
// only later (Mirva 2 and network encoders speak after the file is read), in any order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/TempDataFolder.h"
#include "LogCapture.h"
#include "ofApp.h"

namespace {

const std::string kMap = "0,100,200,300\n0,1.4,2,2.8\n";

struct DroppingSink : SampleSink {
    void send(Sample) override {}
};

// A camera as it ends up: its name and the names of the sources it reads.
struct CameraView {
    std::string name, focus, iris, zoom;
    bool operator==(const CameraView& o) const {
        return name == o.name && focus == o.focus && iris == o.iris && zoom == o.zoom;
    }
    friend void PrintTo(const CameraView& c, std::ostream* os) {
        *os << "{\"" << c.name << "\", \"" << c.focus << "\", \"" << c.iris << "\", \"" << c.zoom << "\"}";
    }
};

struct SavedCamera {
    std::string name;
    int focus, iris, zoom;
};
struct SavedEncoder {
    std::string name;
    int map;
    const char* mapName = nullptr;  // none: an entry of a file written before maps were kept by name
};

// A file as a save writes it, trimmed to what the cases need. No encoders at all: no element.
std::string settingsFile(const std::vector<SavedCamera>& cameras, const std::vector<SavedEncoder>& encoders) {
    std::ostringstream out;
    out << "<cameras>";
    for (const SavedCamera& c : cameras)
        out << "<camera><name>" << c.name << "</name><focus>" << c.focus << "</focus><iris>" << c.iris
            << "</iris><zoom>" << c.zoom << "</zoom></camera>";
    out << "</cameras>\n";
    if (!encoders.empty()) {
        out << "<encoders>";
        for (const SavedEncoder& e : encoders) {
            out << "<encoder><name>" << e.name << "</name><map>" << e.map << "</map>";
            if (e.mapName) out << "<mapName>" << e.mapName << "</mapName>";
            out << "</encoder>";
        }
        out << "</encoders>\n";
    }
    return out.str();
}

// The encoder names of a saved file, in order.
std::vector<std::string> savedEncoderNames(const std::string& file) {
    std::vector<std::string> names;
    const std::string list = file.substr(file.find("<encoders>"));
    const std::regex name("<name>([^<]*)</name>");
    for (std::sregex_iterator it(list.begin(), list.end(), name), end; it != end; ++it) names.push_back((*it)[1]);
    return names;
}

// The encoder entries of a saved file, in order, as "NAME MAP MAPNAME" ("-" for no mapName,
// "" for an empty one).
std::vector<std::string> savedEncoders(const std::string& file) {
    std::vector<std::string> entries;
    const std::string list = file.substr(file.find("<encoders>"));
    const std::regex entry("<encoder>\\s*<name>([^<]*)</name>\\s*<map>([^<]*)</map>\\s*"
                           "(<mapName>([^<]*)</mapName>|<mapName />)?\\s*</encoder>");
    for (std::sregex_iterator it(list.begin(), list.end(), entry), end; it != end; ++it) {
        const std::smatch& m = *it;
        entries.push_back(m[1].str() + " " + m[2].str() + " " + (m[3].matched ? "\"" + m[4].str() + "\"" : "-"));
    }
    return entries;
}

// The application object without a window; the hub's passes run on the test's thread, and
// sources appear the way Mirva 2 sources do, through the hub's merge.
class SettingsRestart : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.ok());
        freshMaps();
        testing::internal::CaptureStdout();
    }
    // The lens-map folder as the crew left it: two maps.
    void freshMaps() {
        std::filesystem::remove_all(data.path() / "lensmaps");
        std::filesystem::create_directories(data.path() / "lensmaps");
        data.write("lensmaps/Focus 50.csv", kMap);
        data.write("lensmaps/Zoom 24-70.csv", kMap);
    }
    void TearDown() override {
        app.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::cout << out;
    }

    // A start: the placeholder, the sources listed by the time the file is read, the load.
    void start(const std::vector<std::string>& listed) {
        app.reset();
        app = std::make_unique<ofApp>();
        EncoderManager& hub = app->manager;
        hub.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
        hub.clock = [t = uint64_t{0}]() mutable { return t += 10000; };  // an instant every pass
        hub.mirva2Output = &sink;
        hub.oscOutput = &sink;
        hub.lensMapStore.reload();
        appear("None");
        for (const std::string& name : listed) appear(name);
        app->loadSettings();
    }
    // A source makes itself known and the hub makes a pass.
    void appear(const std::string& name) {
        EncoderManager& hub = app->manager;
        if (name == "None") {
            auto none = std::make_unique<EncoderObject>();
            none->name = "None";
            std::lock_guard<std::mutex> lock(hub.encodersMutex);
            hub.encoders.push_back(std::move(none));
        } else {
            hub.mirva2Listener.devices[name].name = name;
            hub.mirva2Listener.newDeviceKeys.push_back(name);
            hub.mirva2Listener.newDevicesPending = true;
        }
        hub.pass();
    }
    // Steps: "appear NAME", "pick CAMERA ROLE POSITION" (the operator's pick), "pickmap SOURCE
    // POSITION" (the operator's lens-map pick in "Encoders"), "remove CAMERA", "save", "restart
    // [NAME...]" (a start with the placeholder and those sources listed), "newmap NAME" and
    // "delmap NAME" (a lens map saved or deleted, then the store reloaded), "addfile NAME" and
    // "delfile NAME" (a lens map copied into or deleted from the folder while the server is down).
    void run(const std::string& step) {
        std::istringstream in(step);
        std::string verb;
        in >> verb;
        std::string rest;
        std::getline(in >> std::ws, rest);
        if (verb == "appear") {
            appear(rest);
        } else if (verb == "pick") {
            std::istringstream args(rest);
            size_t camera;
            int role, position;
            args >> camera >> role >> position;
            Camera& c = app->manager.cameras.at(camera);
            ofParameter<int>& source = role == 0 ? c.focusSource : role == 1 ? c.irisSource : c.zoomSource;
            app->chooseSource(camera, static_cast<WaitingChoices::Role>(role), source, position);
        } else if (verb == "remove") {
            app->removeCamera(std::stoi(rest));
        } else if (verb == "save") {
            app->saveSettings();
        } else if (verb == "pickmap") {
            const size_t at = rest.rfind(' ');
            const std::string name = rest.substr(0, at);
            for (EncoderObject* source : app->manager.sourcesSnapshot())
                if (source->name == name) app->chooseMap(*source, std::stoi(rest.substr(at + 1)));
        } else if (verb == "restart") {
            std::istringstream names(rest);
            std::vector<std::string> listed;
            for (std::string name; names >> name;) listed.push_back(name);
            start(listed);
        } else if (verb == "addfile") {
            data.write("lensmaps/" + rest + ".csv", kMap);
        } else if (verb == "delfile") {
            std::filesystem::remove(data.path() / "lensmaps" / (rest + ".csv"));
        } else if (verb == "newmap") {
            data.write("lensmaps/" + rest + ".csv", kMap);
            app->manager.reloadLensMaps();
        } else if (verb == "delmap") {
            std::filesystem::remove(data.path() / "lensmaps" / (rest + ".csv"));
            app->manager.reloadLensMaps();
        } else {
            FAIL() << "no such step: " << step;
        }
    }

    std::vector<CameraView> cameras() {
        const std::vector<std::string> names = app->manager.sourceNames();
        auto nameOf = [&](int p) { return p >= 0 && static_cast<size_t>(p) < names.size() ? names[p] : "?"; };
        std::vector<CameraView> out;
        for (const Camera& c : app->manager.cameras)
            out.push_back({c.name.get(), nameOf(c.focusSource.get()), nameOf(c.irisSource.get()),
                           nameOf(c.zoomSource.get())});
        return out;
    }
    // Each source's lens map by name, "None" left out.
    std::map<std::string, std::string> maps() {
        const std::vector<std::string> mapNames = app->manager.lensMapStore.getNames();
        std::map<std::string, std::string> out;
        for (const EncoderObject* source : app->manager.sourcesSnapshot()) {
            const int m = source->mapIndex.get();
            if (m != 0) out[source->name] = static_cast<size_t>(m) < mapNames.size() ? mapNames[m] : "?";
        }
        return out;
    }
    // The console lines that say a saved choice came back, or could not.
    static std::vector<std::string> appliedLines(const std::string& out) {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.find(" again") != std::string::npos || line.find("maps through None now") != std::string::npos)
                lines.push_back(line);
        return lines;
    }

    TempDataFolder data{"settingsrestart"};
    LogCapture log;  // the kit's lines for the lists a trimmed file lacks
    DroppingSink sink;
    std::unique_ptr<ofApp> app;
};

// Sources as a crew's set-up has them: three Mirva 2 sources, a USB encoder, a network one.
const std::vector<SavedEncoder> kSaved = {{"None", 0}, {"M-A", 0}, {"M-B", 2}, {"M-C", 0}, {"USB-1", 0}, {"NET-1", 1}};
// As this build saves them, with each lens map's name beside its position.
const std::vector<SavedEncoder> kByName = {{"None", 0, ""}, {"USB-1", 1, "Focus 50.csv"}, {"M-A", 2, "Zoom 24-70.csv"}};

struct Case {
    const char* what;
    std::vector<std::string> listed;  // listed, after "None", when the file is read
    std::string file;
    std::vector<std::string> steps;
    std::vector<CameraView> cameras;
    std::map<std::string, std::string> maps;
    std::vector<std::string> lines;
    std::vector<std::string> saved;  // the encoder names of the file at the end; empty: not looked at
    std::vector<std::string> savedEntries = {};  // the file's encoder entries (savedEncoders); empty: not looked at
};

TEST_F(SettingsRestart, SavedChoicesComeBackByName) {
    const std::vector<Case> cases = {
        {"a saved source not yet listed is applied when it appears",
         {},
         settingsFile({{"A Cam", 1, 2, 3}}, kSaved),
         {"appear M-A", "appear M-B", "appear M-C"},
         {{"A Cam", "M-A", "M-B", "M-C"}},
         {{"M-B", "Zoom 24-70.csv"}},
         {"\"A Cam\" focus is on \"M-A\" again", "\"A Cam\" iris is on \"M-B\" again",
          "\"M-B\" lens map is \"Zoom 24-70.csv\" again", "\"A Cam\" zoom is on \"M-C\" again"},
         {}},
        {"a source listed at the load is taken at once, by its name",
         {"USB-1"},
         settingsFile({{"A Cam", 4, 0, 1}}, kSaved),
         {},
         {{"A Cam", "USB-1", "None", "None"}},
         {},
         {},
         {}},
        {"an operator's choice made first stands, the other roles still wait",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, 3}}, kSaved),
         {"pick 0 0 1", "appear M-A", "appear M-B", "appear M-C"},
         {{"A Cam", "USB-1", "M-B", "M-C"}},
         {{"M-B", "Zoom 24-70.csv"}},
         {"\"A Cam\" iris is on \"M-B\" again", "\"M-B\" lens map is \"Zoom 24-70.csv\" again",
          "\"A Cam\" zoom is on \"M-C\" again"},
         {}},
        {"an operator's choice of None stands too",
         {},
         settingsFile({{"A Cam", 1, 0, 0}}, kSaved),
         {"pick 0 0 0", "appear M-A"},
         {{"A Cam", "None", "None", "None"}},
         {},
         {},
         {}},
        {"sources that come back in another order each reach their own cameras",
         {"M-C"},  // listed first now, third at the save
         settingsFile({{"A Cam", 1, 2, 3}, {"B Cam", 3, 5, 1}}, kSaved),
         {"appear NET-1", "appear M-B", "appear M-A"},
         {{"A Cam", "M-A", "M-B", "M-C"}, {"B Cam", "M-C", "NET-1", "M-A"}},
         {{"M-B", "Zoom 24-70.csv"}, {"NET-1", "Focus 50.csv"}},
         {"\"B Cam\" iris is on \"NET-1\" again", "\"NET-1\" lens map is \"Focus 50.csv\" again",
          "\"A Cam\" iris is on \"M-B\" again", "\"M-B\" lens map is \"Zoom 24-70.csv\" again",
          "\"A Cam\" focus is on \"M-A\" again", "\"B Cam\" zoom is on \"M-A\" again"},
         {}},
        {"a save while choices wait, then a load, keeps them; so does a second round",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 4, 5}}, kSaved),
         {"save", "restart", "save", "restart", "appear NET-1", "appear USB-1", "appear M-A"},
         {{"A Cam", "M-A", "USB-1", "NET-1"}},
         {{"NET-1", "Focus 50.csv"}},
         {"\"A Cam\" zoom is on \"NET-1\" again", "\"NET-1\" lens map is \"Focus 50.csv\" again",
          "\"A Cam\" iris is on \"USB-1\" again", "\"A Cam\" focus is on \"M-A\" again"},
         {}},
        {"the waiting names follow the listed ones in the file; a map alone keeps a name, a zero map does not",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 0, 0}}, kSaved),
         {"save"},
         {{"A Cam", "None", "None", "None"}},
         {},
         {},
         {"None", "USB-1", "M-A", "M-B", "NET-1"}},
        {"a waiting lens map is applied by name, wherever a new map moved it",
         {},
         settingsFile({}, {{"None", 0}, {"M-A", 2}}),
         {"newmap Aaa", "save", "restart", "newmap Abc", "appear M-A"},
         {},
         {{"M-A", "Zoom 24-70.csv"}},
         {"\"M-A\" lens map is \"Zoom 24-70.csv\" again"},
         {}},
        {"a waiting lens map whose file went is None, and said so",
         {},
         settingsFile({}, {{"None", 0}, {"M-A", 2}}),
         {"delmap Zoom 24-70", "appear M-A"},
         {},
         {},
         {"Lens map \"Zoom 24-70.csv\" is no longer in the folder: source \"M-A\" maps through None now"},
         {}},
        {"an older file with a short encoders list follows the position rule",
         {"USB-1", "USB-2"},
         settingsFile({{"A Cam", 2, 3, 1}}, {{"None", 0}, {"USB-1", 0}}),
         {"appear M-A", "appear M-B"},
         {{"A Cam", "USB-2", "None", "USB-1"}},
         {},
         {},
         {}},
        {"a file without encoders loads as before",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, -1}}, {}),
         {"appear M-A"},
         {{"A Cam", "USB-1", "None", "None"}},
         {},
         {},
         {}},
        {"removing a camera moves the waiting choices of those after it",
         {},
         settingsFile({{"A Cam", 1, 0, 0}, {"B Cam", 2, 0, 0}, {"C Cam", 0, 3, 0}}, kSaved),
         {"remove 1", "appear M-C", "appear M-B", "appear M-A", "remove 0", "save"},
         {{"C Cam", "None", "M-C", "None"}},
         {{"M-B", "Zoom 24-70.csv"}},
         {"\"C Cam\" iris is on \"M-C\" again", "\"M-B\" lens map is \"Zoom 24-70.csv\" again",
          "\"A Cam\" focus is on \"M-A\" again"},
         {"None", "M-C", "M-B", "M-A", "NET-1"}},
        {"a map added to the folder before the saved ones: a source listed at the load and one that appears "
         "later each keep their own, and a save writes today's positions with the names",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, 0}}, kByName),
         {"addfile Aaa", "restart USB-1", "appear M-A", "save"},
         {{"A Cam", "USB-1", "M-A", "None"}},
         {{"USB-1", "Focus 50.csv"}, {"M-A", "Zoom 24-70.csv"}},
         {"\"A Cam\" iris is on \"M-A\" again", "\"M-A\" lens map is \"Zoom 24-70.csv\" again"},
         {},
         {"None 0 \"\"", "USB-1 2 \"Focus 50.csv\"", "M-A 3 \"Zoom 24-70.csv\""}},
        {"the saved map of a source listed at the load deleted: None and a line, the name saved, and the file "
         "put back brings the map back",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, 0}}, kByName),
         {"delfile Focus 50", "restart USB-1", "appear M-A", "save", "addfile Focus 50", "restart USB-1",
          "appear M-A"},
         {{"A Cam", "USB-1", "M-A", "None"}},
         {{"USB-1", "Focus 50.csv"}, {"M-A", "Zoom 24-70.csv"}},
         {"Lens map \"Focus 50.csv\" is no longer in the folder: source \"USB-1\" maps through None now",
          "\"A Cam\" iris is on \"M-A\" again", "\"M-A\" lens map is \"Zoom 24-70.csv\" again",
          "\"A Cam\" iris is on \"M-A\" again", "\"M-A\" lens map is \"Zoom 24-70.csv\" again"},
         {},
         {"None 0 \"\"", "USB-1 0 \"Focus 50.csv\"", "M-A 1 \"Zoom 24-70.csv\""}},
        {"the saved map of a late source deleted: a save before it appears and one after both keep the name",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, 0}}, kByName),
         {"delfile Zoom 24-70", "restart USB-1", "save", "restart USB-1", "appear M-A", "save"},
         {{"A Cam", "USB-1", "M-A", "None"}},
         {{"USB-1", "Focus 50.csv"}},
         {"\"A Cam\" iris is on \"M-A\" again",
          "Lens map \"Zoom 24-70.csv\" is no longer in the folder: source \"M-A\" maps through None now"},
         {},
         {"None 0 \"\"", "USB-1 1 \"Focus 50.csv\"", "M-A 0 \"Zoom 24-70.csv\""}},
        {"entries without a map name take the map at their position, as before",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, 0}}, {{"None", 0}, {"USB-1", 1}, {"M-A", 2}}),
         {"addfile Aaa", "restart USB-1", "appear M-A", "save"},
         {{"A Cam", "USB-1", "M-A", "None"}},
         {{"USB-1", "Aaa.csv"}, {"M-A", "Focus 50.csv"}},
         {"\"A Cam\" iris is on \"M-A\" again", "\"M-A\" lens map is \"Focus 50.csv\" again"},
         {},
         {"None 0 \"\"", "USB-1 1 \"Aaa.csv\"", "M-A 2 \"Focus 50.csv\""}},
        {"the operator's lens-map pick replaces the name of a missing map",
         {"USB-1"},
         settingsFile({{"A Cam", 1, 2, 0}}, kByName),
         {"delfile Focus 50", "restart USB-1", "pickmap USB-1 1", "save", "addfile Focus 50", "restart USB-1"},
         {{"A Cam", "USB-1", "None", "None"}},
         {{"USB-1", "Zoom 24-70.csv"}},
         {"Lens map \"Focus 50.csv\" is no longer in the folder: source \"USB-1\" maps through None now"},
         {},
         {"None 0 \"\"", "USB-1 1 \"Zoom 24-70.csv\"", "M-A 1 \"Zoom 24-70.csv\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMaps();
        data.write("settings.xml", c.file);
        start(c.listed);
        testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        for (const std::string& step : c.steps) run(step);
        // The checks' own messages go to the console, not into the next case's capture.
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(cameras(), c.cameras);
        EXPECT_EQ(maps(), c.maps);
        EXPECT_EQ(appliedLines(out), c.lines);
        if (!c.saved.empty()) {
            EXPECT_EQ(savedEncoderNames(data.read("settings.xml")), c.saved);
        }
        if (!c.savedEntries.empty()) {
            EXPECT_EQ(savedEncoders(data.read("settings.xml")), c.savedEntries);
        }
        testing::internal::CaptureStdout();
    }
}

// Once applied, a choice is sampled like any other and waits no longer: a later pick stands.
TEST_F(SettingsRestart, AnAppliedChoiceIsSampledAndWaitsNoLonger) {
    data.write("settings.xml", settingsFile({{"A Cam", 1, 0, 0}}, kSaved));
    start({});
    appear("M-A");
    app->manager.mirva2Listener.devices["M-A"].value.set(4321);
    app->manager.pass();
    EXPECT_EQ(app->manager.cameras.at(0).sample.focusRaw, 4321);
    {
        std::lock_guard<std::mutex> lock(app->manager.waitingMutex);
        EXPECT_EQ(app->manager.waitingChoices.sourceFor(0, WaitingChoices::Focus), nullptr);
        const std::string* map = app->manager.waitingChoices.mapFor("M-B");
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(*map, "Zoom 24-70.csv");
    }
    Camera& camera = app->manager.cameras.at(0);
    app->chooseSource(0, WaitingChoices::Focus, camera.focusSource, 0);
    appear("M-B");
    app->manager.pass();
    EXPECT_EQ(camera.focusSource.get(), 0);
    EXPECT_EQ(camera.sample.focusRaw, 0);
}

// The hub thread lists sources and applies the waiting choices while the main thread loads,
// picks sources and maps, removes cameras, reloads the lens maps and saves. Run under
// ThreadSanitizer this shows the waiting choices, the camera list and the source list taken
// under their guards, in the documented order.
TEST(SettingsRestartConcurrent, ChoicesAppliedOnTheHubWhileTheMainThreadLoadsPicksRemovesAndSaves) {
    TempDataFolder data("settingsrestartconcurrent");
    ASSERT_TRUE(data.ok());
    std::filesystem::create_directories(data.path() / "lensmaps");
    data.write("lensmaps/Zoom 24-70.csv", kMap);
    LogCapture log;
    testing::internal::CaptureStdout();
    {
        DroppingSink sink;
        ofApp app;
        EncoderManager& hub = app.manager;
        hub.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
        hub.clock = [t = uint64_t{0}]() mutable { return t += 10000; };
        hub.mirva2Output = &sink;
        hub.oscOutput = &sink;
        hub.lensMapStore.reload();
        auto none = std::make_unique<EncoderObject>();
        none->name = "None";
        hub.encoders.push_back(std::move(none));

        const int rounds = 20;
        std::atomic<bool> done{false};
        std::thread hubThread([&] {
            // Stands in for the hub thread and for the sources that report to it.
            for (int i = 0; !done.load(); ++i) {
                if (i % 20 == 0 && i / 20 < rounds * 3) {
                    const std::string key = "s" + std::to_string(i / 20);
                    hub.mirva2Listener.devices[key].name = key;
                    hub.mirva2Listener.newDeviceKeys.push_back(key);
                    hub.mirva2Listener.newDevicesPending = true;
                }
                hub.pass();
                std::this_thread::sleep_for(std::chrono::microseconds(50));
            }
        });
        for (int round = 0; round < rounds; ++round) {
            std::vector<SavedEncoder> encoders = {{"None", 0}};
            // One map by its position, one by a name in the folder, one by a name that is not.
            for (int k = 0; k < 3; ++k)
                encoders.push_back({"s" + std::to_string(round * 3 + k), k == 1 ? 1 : 0,
                                    k == 0 ? nullptr : k == 1 ? "Zoom 24-70.csv" : "gone.csv"});
            data.write("settings.xml", settingsFile({{"a", 1, 2, 3}, {"b", 3, 2, 1}, {"c", 2, 0, 0}}, encoders));
            app.loadSettings();
            // The operator picks "None" for the first new camera's focus and removes the second.
            size_t count = 0;
            std::optional<Camera> first;
            {
                std::lock_guard<std::mutex> lock(hub.camerasMutex);
                count = hub.cameras.size();
                first = hub.cameras[count - 3];
            }
            app.chooseSource(count - 3, WaitingChoices::Focus, first->focusSource, 0);
            app.removeCamera(static_cast<int>(count - 2));
            // A lens-map pick in "Encoders" and a map saved in the editor, which moves the choices.
            const std::vector<EncoderObject*> listed = hub.sourcesSnapshot();
            app.chooseMap(*listed.back(), 1);
            if (round % 5 == 0) hub.reloadLensMaps();
            app.saveSettings();
        }
        done = true;
        hubThread.join();
        EXPECT_EQ(hub.cameras.size(), static_cast<size_t>(rounds * 2));
        const size_t listed = hub.sourceCount();
        for (const Camera& camera : hub.cameras)
            for (int position : {camera.focusSource.get(), camera.irisSource.get(), camera.zoomSource.get()})
                EXPECT_LT(static_cast<size_t>(position), listed);
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
