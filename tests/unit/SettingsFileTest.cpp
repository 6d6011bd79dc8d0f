#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CommaLocale.h"
#include "LogCapture.h"
#include "ReadOnlyFolder.h"
#include "../support/TempDataFolder.h"
#include "ofApp.h"
#include "ofUtils.h"

namespace {

// What the first start writes with only the placeholder source listed: the kit's layout.
const char* const kFirstStart =
    "<settings>\n"
    "    <outputrate>500</outputrate>\n"
    "    <delayms>0.000000000</delayms>\n"
    "    <ipAddress>0.0.0.0</ipAddress>\n"
    "</settings>\n"
    "<mirva2 />\n"
    "<osc />\n"
    "<cameras />\n"
    "<encoders>\n"
    "    <encoder>\n"
    "        <name>None</name>\n"
    "        <map>0</map>\n"
    "        <mapName />\n"
    "    </encoder>\n"
    "</encoders>\n";

// The application object without a window or a hub thread. The hub's set-up is replaced by
// what the settings rely on: the placeholder source and the delay's name and range.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.ok());
        log = std::make_unique<LogCapture>();
        testing::internal::CaptureStdout();  // the adapter look-up and the name echo
        app = makeApp();
    }
    void TearDown() override {
        app.reset();
        const std::string out = testing::internal::GetCapturedStdout();
        if (HasFailure()) std::cout << out;  // the failure messages went there too
        log.reset();
    }

    static std::unique_ptr<ofApp> makeApp() {
        auto app = std::make_unique<ofApp>();
        app->manager.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
        addSource(*app, "None");
        return app;
    }
    static EncoderObject& addSource(ofApp& app, const std::string& name, int map = 0) {
        auto source = std::make_unique<EncoderObject>();
        source->name = name;
        source->mapIndex.set(map);
        std::lock_guard<std::mutex> lock(app.manager.encodersMutex);
        app.manager.encoders.push_back(std::move(source));
        return *app.manager.encoders.back();
    }
    // What standard output received since the last call.
    static std::string takeStdout() {
        std::string text = testing::internal::GetCapturedStdout();
        testing::internal::CaptureStdout();
        return text;
    }
    // A log that holds only what comes from here on.
    void freshLog() {
        log.reset();
        log = std::make_unique<LogCapture>();
    }
    // The log lines of the application's own, not the kit's.
    std::vector<std::string> appLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : log->lines())
            if (line.find("ofApp: ") != std::string::npos) lines.push_back(line);
        return lines;
    }
    int mapOf(size_t source) { return app->manager.encoders.at(source)->mapIndex.get(); }
    std::string file() { return data.read("settings.xml"); }

    struct CameraState {
        std::string name;
        int focus, iris, zoom;
        bool operator==(const CameraState& o) const {
            return name == o.name && focus == o.focus && iris == o.iris && zoom == o.zoom;
        }
        friend void PrintTo(const CameraState& c, std::ostream* os) {
            *os << "{\"" << c.name << "\", " << c.focus << ", " << c.iris << ", " << c.zoom << "}";
        }
    };
    std::vector<CameraState> cameras() {
        std::vector<CameraState> out;
        for (const Camera& c : app->manager.cameras)
            out.push_back({c.name.get(), c.focusSource.get(), c.irisSource.get(), c.zoomSource.get()});
        return out;
    }

    TempDataFolder data{"settingstest"};
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<ofApp> app;
};

TEST_F(SettingsFile, FirstStartWritesTheCurrentState) {
    app->loadSettings();
    EXPECT_EQ(file(), kFirstStart);
    EXPECT_EQ(app->manager.outputer.outputRate.get(), 500);
    EXPECT_EQ(app->manager.mirva2Sender.adapterSelector.selectedIP.get(), "0.0.0.0");
}

// A hand-made file: odd white space, a camera without a name, positions outside the source
// list, an adapter that is not listed, a destination without ip, a source that is not listed.
const char* const kFixture =
    "<settings><outputrate>250</outputrate><delayms>0.100000001</delayms>"
    "<ipAddress>192.0.2.1</ipAddress></settings>\n"
    "<mirva2><node><ip>127.0.0.2:60608</ip></node>\n<node><ip> 127.0.0.3:7000 </ip></node></mirva2>\n"
    "<osc><node><ip>127.0.0.1:9000</ip></node></osc>\n"
    "<cameras>\n"
    "  <camera><name>cam  A</name><focus>2</focus><iris>1</iris><zoom>-1</zoom></camera>\n"
    "  <camera><focus>1</focus></camera>\n"
    "  <camera><name>\n  B\n</name><focus>3</focus><iris>2</iris><zoom>0</zoom></camera>\n"
    "</cameras>\n"
    "<encoders><encoder><name>None</name><map>0</map></encoder>"
    "<encoder><name>dev1</name><map>2</map></encoder>"
    "<encoder><name>gone</name><map>1</map></encoder></encoders>\n";

const char* const kFixtureSaved =
    "<settings>\n"
    "    <outputrate>250</outputrate>\n"
    "    <delayms>0.100000001</delayms>\n"
    "    <ipAddress>127.0.0.1</ipAddress>\n"
    "</settings>\n"
    "<mirva2>\n"
    "    <node>\n"
    "        <ip>127.0.0.2:60608</ip>\n"
    "    </node>\n"
    "    <node>\n"
    "        <ip>127.0.0.3:7000</ip>\n"
    "    </node>\n"
    "</mirva2>\n"
    "<osc>\n"
    "    <node>\n"
    "        <ip>127.0.0.1:9000</ip>\n"
    "    </node>\n"
    "</osc>\n"
    "<cameras>\n"
    "    <camera>\n"
    "        <name>cam A</name>\n"
    "        <focus>3</focus>\n"
    "        <iris>1</iris>\n"
    "        <zoom>0</zoom>\n"
    "    </camera>\n"
    "    <camera>\n"
    "        <name>camera</name>\n"
    "        <focus>1</focus>\n"
    "        <iris>0</iris>\n"
    "        <zoom>0</zoom>\n"
    "    </camera>\n"
    "    <camera>\n"
    "        <name>B</name>\n"
    "        <focus>0</focus>\n"
    "        <iris>3</iris>\n"
    "        <zoom>0</zoom>\n"
    "    </camera>\n"
    "</cameras>\n"
    "<encoders>\n"
    "    <encoder>\n"
    "        <name>None</name>\n"
    "        <map>0</map>\n"
    "        <mapName />\n"
    "    </encoder>\n"
    "    <encoder>\n"
    "        <name>dev1</name>\n"
    "        <map>2</map>\n"
    "    </encoder>\n"
    "    <encoder>\n"
    "        <name>dev2</name>\n"
    "        <map>0</map>\n"
    "        <mapName />\n"
    "    </encoder>\n"
    "    <encoder>\n"
    "        <name>gone</name>\n"
    "        <map>0</map>\n"
    "        <mapName />\n"
    "    </encoder>\n"
    "</encoders>\n";

// Run under a process locale with "," as the decimal point and "." between thousands: the
// file's numbers must not follow it.
TEST_F(SettingsFile, FixtureLoadsAndSavesBack) {
    CommaLocale comma;
    addSource(*app, "dev1");
    addSource(*app, "dev2", 3);
    data.write("settings.xml", kFixture);
    app->loadSettings();

    EXPECT_EQ(app->manager.mirva2Sender.destinations.get(),
              (std::vector<std::string>{"127.0.0.2:60608", "127.0.0.3:7000"}));
    EXPECT_EQ(app->manager.oscSender.destinations.get(), std::vector<std::string>{"127.0.0.1:9000"});
    // Saved positions are taken by the names the file gives them: "gone" (2) is not listed, so
    // those choices wait for it; 3 has no name in the file and is not listed either.
    EXPECT_EQ(cameras(), (std::vector<CameraState>{{"cam A", 0, 1, 0}, {"camera", 1, 0, 0}, {"B", 0, 0, 0}}));
    EXPECT_EQ(mapOf(1), 2);
    EXPECT_EQ(mapOf(2), 3);  // not in the file: kept
    EXPECT_EQ(app->manager.outputer.outputRate.get(), 250);
    EXPECT_EQ(app->manager.outputer.getPeriodNs(), 4000000u);
    EXPECT_EQ(app->manager.outputDelay.get(), 0.1f);
    EXPECT_EQ(app->manager.mirva2Sender.adapterSelector.selectedIP.get(), "127.0.0.1");
    EXPECT_EQ(app->manager.mirva2Sender.adapterSelector.selectedIndex.get(), 0);

    app->manager.encoders[2]->mapIndex.set(0);
    app->saveSettings();
    EXPECT_EQ(file(), kFixtureSaved);

    // A restart reads back what the save held, the choices still waiting for "gone" included.
    app = makeApp();
    addSource(*app, "dev1");
    addSource(*app, "dev2");
    app->loadSettings();
    EXPECT_EQ(cameras(), (std::vector<CameraState>{{"cam A", 0, 1, 0}, {"camera", 1, 0, 0}, {"B", 0, 0, 0}}));
    EXPECT_EQ(app->manager.outputDelay.get(), 0.1f);
    app->saveSettings();
    EXPECT_EQ(file(), kFixtureSaved);
}

TEST_F(SettingsFile, MissingListsAddNothingAndNameTheTag) {
    data.write("settings.xml", "<settings><outputrate>7</outputrate></settings><osc><node/><node><ip/></node></osc>");
    app->loadSettings();
    EXPECT_EQ(app->manager.oscSender.destinations.get(), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(app->manager.mirva2Sender.destinations.size(), 0u);
    EXPECT_TRUE(app->manager.cameras.empty());
    EXPECT_EQ(app->manager.outputer.outputRate.get(), 7);
    EXPECT_EQ(app->manager.outputDelay.get(), 0.0f);
    EXPECT_EQ(app->manager.mirva2Sender.adapterSelector.selectedIP.get(), "127.0.0.1");
    for (const char* tag : {"\"mirva2\"", "\"cameras\"", "\"encoders\""}) EXPECT_TRUE(log->contains(tag)) << tag;
    EXPECT_FALSE(log->contains("\"osc\""));
    EXPECT_FALSE(log->contains("settings"));
}

// A port outside 0..65535 is not sent to, but the text is the operator's: it stays listed and
// is saved as typed, to be seen and deleted, and the load says once per sender why it is idle.
TEST_F(SettingsFile, DestinationWithAPortOutOfRangeIsSaidAndKeptAsTyped) {
    data.write("settings.xml",
               "<mirva2><node><ip>127.0.0.1:70000</ip></node><node><ip>127.0.0.1:9000</ip></node></mirva2>"
               "<osc><node><ip>127.0.0.1:70000</ip></node></osc>");
    app->loadSettings();
    const std::vector<std::string> mirva2 = {"127.0.0.1:70000", "127.0.0.1:9000"};
    const std::vector<std::string> osc = {"127.0.0.1:70000"};
    EXPECT_EQ(app->manager.mirva2Sender.destinations.get(), mirva2);
    EXPECT_EQ(app->manager.oscSender.destinations.get(), osc);
    std::vector<std::string> said;
    for (const std::string& line : log->lines())
        if (line.find("is not sent to") != std::string::npos) said.push_back(line);
    const std::string why = ": destination \"127.0.0.1:70000\" is not sent to: its port 70000 lies outside 0 to 65535";
    EXPECT_EQ(said, (std::vector<std::string>{"[warning] Mirva2Sender" + why, "[warning] OscSender" + why}));

    app->saveSettings();
    const std::string saved = file();
    size_t kept = 0;
    for (size_t at = saved.find("<ip>127.0.0.1:70000</ip>"); at != std::string::npos;
         at = saved.find("<ip>127.0.0.1:70000</ip>", at + 1))
        ++kept;
    EXPECT_EQ(kept, 2u) << saved;

    app = makeApp();
    app->loadSettings();
    EXPECT_EQ(app->manager.mirva2Sender.destinations.get(), mirva2);
    EXPECT_EQ(app->manager.oscSender.destinations.get(), osc);
    app->saveSettings();
    EXPECT_EQ(file(), saved);
}

// Names come from devices, peers and the operator: every byte must come back, markup
// characters and UTF-8 included.
TEST_F(SettingsFile, NamesComeBackByteForByte) {
    const std::vector<std::string> names = {
        "<cam> & \"one\" 'two'", "]]> &amp; &#x41; &lt;", "K\xC3\xA4mera \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xA5",
        "a:b:c", "\ttab\x01",  // control characters are written as references
        "\xEF\xBB\xBFlens"};    // the XML reader skips a leading U+FEFF like white space
    for (size_t i = 0; i < names.size(); ++i) {
        addSource(*app, names[i], static_cast<int>(i) + 1);
        Camera camera;
        camera.name.set(names[i]);
        camera.focusSource.set(static_cast<int>(i) + 1);
        app->manager.cameras.push_back(camera);
        app->manager.mirva2Sender.addDestination(names[i]);
        app->manager.oscSender.addDestination(names[i] + ":1");
    }
    app->saveSettings();

    app = makeApp();
    for (const std::string& name : names) addSource(*app, name);
    app->loadSettings();
    ASSERT_EQ(app->manager.cameras.size(), names.size());
    std::vector<std::string> oscNames;
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(app->manager.cameras[i].name.get(), names[i]);
        EXPECT_EQ(app->manager.cameras[i].focusSource.get(), static_cast<int>(i) + 1);
        EXPECT_EQ(mapOf(i + 1), static_cast<int>(i) + 1) << names[i];
        oscNames.push_back(names[i] + ":1");
    }
    EXPECT_EQ(app->manager.mirva2Sender.destinations.get(), names);
    EXPECT_EQ(app->manager.oscSender.destinations.get(), oscNames);
}

// A file that does not load is replaced, but only after its bytes are kept beside it: a hand
// edit that left one tag open must not cost every camera and destination in it.
TEST_F(SettingsFile, UnloadableFilesAreKeptAndReplacedByTheCurrentState) {
    const std::string valid = kFixture;
    struct Case {
        const char* what;
        std::string content;
    };
    std::string deep;
    for (int i = 0; i < 300; ++i) deep += "<cameras>";
    const std::vector<Case> cases = {
        {"empty", ""},
        {"blank", " \n\t "},
        {"truncated", valid.substr(0, valid.size() / 2)},
        {"cut inside a name", valid.substr(0, valid.find("cam  A") + 3)},
        {"unparsable", "<settings><outputrate>5</settings>"},
        {"not XML", "outputrate=5\n"},
        {"nested too deep", deep},
        {"not UTF-8, with CR line ends", "<settings>\r\n<outputrate>\xFF\xFE"},
    };
    const std::string path = (data.path() / "settings.xml").string();
    for (const Case& c : cases) {
        app = makeApp();
        data.write("settings.xml", c.content);
        data.write("settings.xml.bad", "a copy from an older start");
        freshLog();
        app->loadSettings();
        EXPECT_EQ(file(), kFirstStart) << c.what;
        EXPECT_EQ(data.read("settings.xml.bad"), c.content) << c.what;
        // Nothing of the part before the fault was taken in.
        EXPECT_EQ(app->manager.mirva2Sender.destinations.size(), 0u) << c.what;
        EXPECT_TRUE(app->manager.cameras.empty()) << c.what;
        EXPECT_EQ(app->manager.outputer.outputRate.get(), 500) << c.what;
        // One line of the application's own names both files; the kit's says why.
        const std::vector<std::string> told = appLines();
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_NE(told[0].find("\"" + path + "\""), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("\"" + path + ".bad\""), std::string::npos) << told[0];
    }
    // Only the file and its copy: no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.path()), {}), 2);
}

// A missing file has nothing to keep: the first start writes the file and no copy.
TEST_F(SettingsFile, AMissingFileLeavesNoCopy) {
    app->loadSettings();
    EXPECT_EQ(file(), kFirstStart);
    EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.xml.bad"));
    EXPECT_FALSE(log->contains("ofApp: "));
}

// When the unloadable file cannot be kept, it is not replaced either: the start goes on with
// the defaults, the file stays as it was and one error line says so.
TEST_F(SettingsFile, AnUnloadableFileThatCannotBeKeptStays) {
    namespace fs = std::filesystem;
    const fs::path settings = data.path() / "settings.xml";
    const fs::path copy = data.path() / "settings.xml.bad";
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::function<bool()> unchanged;
    };
    const std::vector<Case> cases = {
        {"settings.xml is a folder",
         [&] { fs::create_directories(settings / "inside"); },
         [&] { return fs::is_directory(settings / "inside") && !fs::exists(copy); }},
        {"settings.xml.bad is a folder",
         [&] {
             data.write("settings.xml", "<cameras><camera><name>A</name>");
             fs::create_directory(copy);
         },
         [&] { return file() == "<cameras><camera><name>A</name>" && fs::is_directory(copy); }},
    };
    for (const Case& c : cases) {
        fs::remove_all(settings);
        fs::remove_all(copy);
        c.arrange();
        app = makeApp();
        freshLog();
        app->loadSettings();
        EXPECT_TRUE(c.unchanged()) << c.what;
        EXPECT_TRUE(app->manager.cameras.empty()) << c.what;
        EXPECT_EQ(app->manager.outputer.outputRate.get(), 500) << c.what;
        const std::vector<std::string> told = appLines();
        ASSERT_EQ(told.size(), 1u) << c.what;
        EXPECT_EQ(told[0].find("[ error ] ofApp: \"" + settings.string() + "\""), 0u) << told[0];
        EXPECT_NE(told[0].find("\"" + copy.string() + "\""), std::string::npos) << told[0];
        EXPECT_NE(told[0].find("not saved"), std::string::npos) << told[0];
    }
}

// A read-only data folder: no copy can be written, and the file is not touched.
TEST_F(SettingsFile, AnUnloadableFileInAReadOnlyFolderStays) {
    data.write("settings.xml", "<cameras><camera>");
    std::optional<std::string> failures = readonlyfolder::run(data.path(), [&]() -> std::string {
        freshLog();
        app->loadSettings();
        std::string out;
        if (file() != "<cameras><camera>") out += "the file changed\n";
        if (!log->contains("Read-only file system") || !log->contains("not saved"))
            out += "no line says the copy could not be written\n";
        if (log->contains("[ error ] ofxXmlSettings: ")) out += "a save was tried\n";
        return out;
    });
    if (!failures) GTEST_SKIP() << "no read-only mount can be made here";
    EXPECT_EQ(*failures, "");
    EXPECT_EQ(file(), "<cameras><camera>");
    EXPECT_FALSE(std::filesystem::exists(data.path() / "settings.xml.bad"));
}

TEST_F(SettingsFile, LensMapChoicesFollowTheSourceName) {
    addSource(*app, "twin", 1);
    addSource(*app, "other", 4);
    addSource(*app, "twin", 1);
    addSource(*app, "Twin", 5);
    data.write("settings.xml",
               "<encoders>"
               "<encoder><name>twin</name><map>3</map></encoder>"
               "<encoder><name>absent</name><map>7</map></encoder>"
               "<encoder><name>twin</name><map>99</map></encoder>"
               "<encoder><map>6</map></encoder>"
               "</encoders>");
    takeStdout();
    app->loadSettings();
    // The later entry wins for both sources of that name; 99 lies past any store and is kept.
    EXPECT_EQ(mapOf(1), 99);
    EXPECT_EQ(mapOf(3), 99);
    EXPECT_EQ(mapOf(2), 4);
    EXPECT_EQ(mapOf(4), 5);  // names match byte for byte
    EXPECT_EQ(mapOf(0), 0);
    // Every compared source name is echoed, once per saved entry.
    const std::string once = "None\ntwin\nother\ntwin\nTwin\n";
    EXPECT_EQ(takeStdout(), once + once + once + once);

    // The hub maps an index past the store like none.
    Camera camera;
    camera.name.set("c");
    camera.focusSource.set(1);
    app->manager.cameras.push_back(camera);
    app->manager.encoders[1]->value.set(1234);
    app->manager.sample(10);
    EXPECT_EQ(app->manager.cameras[0].sample.focusMapped, 1234.0f);
}

// A camera left unnamed is not sent; after a restart it must still be unnamed, not a camera
// "camera" sending beside the named ones. Only a camera without a name element is "camera".
TEST_F(SettingsFile, AnUnnamedCameraComesBackUnnamed) {
    for (const char* name : {"", "A"}) {
        Camera camera;
        camera.name.set(name);
        app->manager.cameras.push_back(camera);
    }
    app->saveSettings();
    EXPECT_NE(file().find("<camera>\n        <name />\n"), std::string::npos) << file();

    app = makeApp();
    app->loadSettings();
    EXPECT_EQ(cameras(), (std::vector<CameraState>{{"", 0, 0, 0}, {"A", 0, 0, 0}}));
    app->manager.sample(10);
    std::vector<std::string> queued;
    for (const auto& queue : app->manager.delayQueues) queued.push_back(queue.first);
    EXPECT_EQ(queued, std::vector<std::string>{"A"});

    // Written by hand: an element without text, one of white space only (condensed to
    // nothing), and none at all.
    app = makeApp();
    data.write("settings.xml",
               "<cameras><camera><name></name></camera><camera><name> \n\t </name></camera>"
               "<camera><focus>0</focus></camera><camera><name>\n B \n</name></camera></cameras>");
    app->loadSettings();
    EXPECT_EQ(cameras(), (std::vector<CameraState>{{"", 0, 0, 0}, {"", 0, 0, 0}, {"camera", 0, 0, 0}, {"B", 0, 0, 0}}));
    app->saveSettings();
    app = makeApp();
    app->loadSettings();
    EXPECT_EQ(cameras(), (std::vector<CameraState>{{"", 0, 0, 0}, {"", 0, 0, 0}, {"camera", 0, 0, 0}, {"B", 0, 0, 0}}));
}

TEST_F(SettingsFile, RateAndDelayAreHeldToTheSliderRanges) {
    struct Case {
        const char* rate;
        const char* delay;
        int expectedRate;
        float expectedDelay;
    };
    const Case cases[] = {
        {"0", "-1", 1, 0.0f},         {"5000", "7", 1000, 1.0f},     {"-3", "nan", 1, 0.0f},
        {"1000", "inf", 1000, 1.0f},  {"abc", "-inf", 1, 0.0f},      {"99999999999", "1e999", 1000, 1.0f},
        {"1", "0.25", 1, 0.25f},      {" 42 ", "1.000000000", 42, 1.0f},
    };
    for (const Case& c : cases) {
        app = makeApp();
        data.write("settings.xml", std::string("<settings><outputrate>") + c.rate + "</outputrate><delayms>" +
                                       c.delay + "</delayms></settings>");
        app->loadSettings();
        EXPECT_EQ(app->manager.outputer.outputRate.get(), c.expectedRate) << c.rate;
        EXPECT_EQ(app->manager.outputer.getPeriodNs(), 1000000000u / c.expectedRate) << c.rate;
        EXPECT_EQ(app->manager.outputDelay.get(), c.expectedDelay) << c.delay;
    }
}

TEST_F(SettingsFile, OnlyTheFirstElementOfANameCounts) {
    addSource(*app, "dev1");
    data.write("settings.xml",
               "<settings><outputrate>100</outputrate></settings>"
               "<cameras><camera><name>first</name></camera></cameras>"
               "<settings><outputrate>200</outputrate><delayms>0.5</delayms>"
               "<ipAddress>127.0.0.1</ipAddress></settings>"
               "<cameras><camera><name>second</name></camera></cameras>"
               "<encoders><encoder><name>dev1</name><map>1</map></encoder></encoders>"
               "<encoders><encoder><name>dev1</name><map>2</map></encoder></encoders>"
               "<unknown>kept nowhere</unknown><!-- a comment -->");
    app->loadSettings();
    EXPECT_EQ(app->manager.outputer.outputRate.get(), 100);
    EXPECT_EQ(app->manager.outputDelay.get(), 0.0f);
    EXPECT_EQ(cameras(), (std::vector<CameraState>{{"first", 0, 0, 0}}));
    EXPECT_EQ(mapOf(1), 1);

    app->saveSettings();
    const std::string text = file();
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    for (const char* tag : {"<settings>", "<mirva2", "<osc", "<cameras>", "<encoders>"})
        EXPECT_EQ(count(tag), 1u) << tag << "\n" << text;
    EXPECT_EQ(count("unknown"), 0u);
    EXPECT_EQ(count("comment"), 0u);
    // The five elements in their order, ipAddress last in settings.
    EXPECT_LT(text.find("<delayms>"), text.find("<ipAddress>"));
    EXPECT_LT(text.find("</settings>"), text.find("<mirva2"));
    EXPECT_LT(text.find("<mirva2"), text.find("<osc"));
    EXPECT_LT(text.find("<osc"), text.find("<cameras>"));
    EXPECT_LT(text.find("<cameras>"), text.find("<encoders>"));
}

TEST_F(SettingsFile, AFailedSaveKeepsTheOldFileAndSaysWhy) {
    data.write("settings.xml", kFixture);
    app->manager.outputer.outputRate.set(123);
    std::optional<std::string> failures = readonlyfolder::run(data.path(), [&]() -> std::string {
        freshLog();
        app->saveSettings();
        std::string out;
        if (file() != kFixture) out += "the old file changed\n";
        if (std::distance(std::filesystem::directory_iterator(data.path()), {}) != 1)
            out += "a temporary file was left\n";
        const std::vector<std::string> lines = log->lines();
        if (lines.size() != 1 || lines[0].find("[ error ] ofxXmlSettings: ") != 0 ||
            lines[0].find("settings.xml") == std::string::npos ||
            lines[0].find("Read-only file system") == std::string::npos) {
            out += "expected one error line naming the file and the cause, got:\n";
            for (const std::string& line : lines) out += line + "\n";
        }
        return out;
    });
    if (!failures) GTEST_SKIP() << "no read-only mount can be made here";
    EXPECT_EQ(*failures, "");
    EXPECT_EQ(file(), kFixture);
}

// Nothing is saved at exit.
TEST_F(SettingsFile, ExitLeavesTheFileAlone) {
    data.write("settings.xml", kFixture);
    app->manager.outputer.outputRate.set(9);
    app->exit();
    EXPECT_EQ(file(), kFixture);
}

// Load and save run on the main thread while the hub thread lists new sources and samples the
// cameras. Run under ThreadSanitizer this shows the source list, the camera list and the
// destination lists read and written under their guards.
TEST(SettingsConcurrent, LoadAndSaveWhileTheHubListsSourcesAndSamples) {
    TempDataFolder data("settingsconcurrent");
    ASSERT_TRUE(data.ok());
    testing::internal::CaptureStdout();
    {
        auto app = std::make_unique<ofApp>();
        app->manager.outputDelay.set("Output Delay", 0.0f, 0.0f, 1.0f);
        auto none = std::make_unique<EncoderObject>();
        none->name = "None";
        app->manager.encoders.push_back(std::move(none));
        std::atomic<bool> done{false};
        EncoderManager& hub = app->manager;
        // Stands in for the hub thread: the only writer of the source list, which it reads
        // without the lock, and the sampler of the cameras.
        std::thread hubThread([&] {
            for (int i = 0; !done.load(); ++i) {
                if (i % 50 == 0 && hub.encoders.size() < 200) {
                    auto source = std::make_unique<EncoderObject>();
                    source->name = "s" + std::to_string(hub.encoders.size());
                    std::lock_guard<std::mutex> lock(hub.encodersMutex);
                    hub.encoders.push_back(std::move(source));
                }
                hub.sample(static_cast<uint64_t>(i) * 1000);
                if (i % 64 == 0) {  // nothing releases them here
                    hub.delayQueues.clear();
                    hub.dueTimes.clear();
                }
                // Faster than the hub's highest rate, but leaves the lock free in between.
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        });
        for (int round = 0; round < 30; ++round) {
            data.write("settings.xml",
                       "<mirva2><node><ip>127.0.0.2:1</ip></node></mirva2>"
                       "<cameras><camera><name>a</name><focus>1</focus></camera>"
                       "<camera><name>b</name><focus>2</focus></camera></cameras>"
                       "<encoders><encoder><name>s1</name><map>1</map></encoder></encoders>");
            app->loadSettings();
            app->saveSettings();
        }
        done = true;
        hubThread.join();
        EXPECT_EQ(app->manager.mirva2Sender.destinations.size(), 30u);
        EXPECT_EQ(app->manager.cameras.size(), 60u);
    }
    testing::internal::GetCapturedStdout();
}

}  // namespace
