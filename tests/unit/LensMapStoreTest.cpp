#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "HubTestSupport.h"
#include "LensMapEditor.h"
#include "LensMapStore.h"
#include "LogCapture.h"
#include "../support/TempDataFolder.h"
#include "ofFileUtils.h"

namespace fs = std::filesystem;

namespace {
// A data folder of its own with an empty "lensmaps" folder; stdout and the log are captured.
class LensMaps : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.ok());
        fs::create_directories(root / "lensmaps");
    }

    void write(const std::string& name, const std::string& text) {
        std::ofstream out(root / "lensmaps" / name, std::ios::binary);
        out << text;
    }
    void clearFolder() {
        fs::remove_all(root / "lensmaps");
        fs::create_directories(root / "lensmaps");
    }
    // Reloads and returns what the store printed meanwhile (only then is stdout captured, so
    // that failures still show).
    std::string reload(LensMapStore& target) {
        testing::internal::CaptureStdout();
        target.reload();
        return testing::internal::GetCapturedStdout();
    }
    std::string reload() { return reload(store); }
    // The placeholder, then one source per name, each reading `raw`.
    static void addSources(TestHub& t, const std::vector<std::string>& names, int raw) {
        testing::internal::CaptureStdout();  // records print their labels when built
        t.addPlaceholder();
        for (const std::string& name : names) {
            auto source = std::make_unique<EncoderObject>();
            source->name = name;
            source->value.set(raw);
            t.hub.encoders.push_back(std::move(source));
        }
        testing::internal::GetCapturedStdout();
    }
    // One sampling instant, and each camera's mapped focus.
    static std::vector<float> mappedFocus(TestHub& t) {
        t.hub.sample(t.now);
        std::vector<float> out;
        for (const Camera& camera : t.hub.cameras) out.push_back(camera.sample.focusMapped);
        return out;
    }
    static int countInvalid(const std::string& text) {
        int count = 0;
        for (size_t at = text.find("Lens Map Invalid\n"); at != std::string::npos;
             at = text.find("Lens Map Invalid\n", at + 1))
            ++count;
        return count;
    }

    TempDataFolder data{"lensmap-test"};
    const fs::path root = data.path();
    LogCapture logs;  // the CSV kit's reasons for skipped entries
    LensMapStore store;
};

const std::string kThreePoints = "0,100,200,300\n0,1.4,2,2.8\n";
}  // namespace

TEST_F(LensMaps, NoneAloneBeforeReloadAndWithoutFolder) {
    EXPECT_EQ(store.getNames(), std::vector<std::string>{"None"});
    fs::remove_all(root / "lensmaps");
    EXPECT_EQ(reload(), "");
    EXPECT_EQ(store.getNames(), std::vector<std::string>{"None"});
    // Not passed over in silence: the kit's listing names the missing folder.
    EXPECT_TRUE(logs.contains("[ error ] ofDirectory: listDir(): cannot list \"" + (root / "lensmaps").string() + "\""));
    EXPECT_EQ(store.size(), 1u);
    EXPECT_EQ(store.evaluate(1, 55), 55.0f);
}

TEST_F(LensMaps, ListsOnlyCsvFilesInNameOrderAnyLetterCase) {
    write("b.csv", kThreePoints);
    write("B.CSV", kThreePoints);
    write("a.Csv", kThreePoints);
    write("notes.txt", kThreePoints);
    write("a.csv.bak", kThreePoints);
    write("csv", kThreePoints);
    fs::create_directories(root / "lensmaps" / "x.csv");
    EXPECT_EQ(countInvalid(reload()), 0);
    EXPECT_EQ(store.getNames(), (std::vector<std::string>{"None", "B.CSV", "a.Csv", "b.csv"}));
    EXPECT_TRUE(logs.contains("x.csv"));  // the folder was skipped with the kit's reason
    for (int i = 1; i <= 3; ++i) EXPECT_FLOAT_EQ(store.evaluate(i, 200), 2.0f) << i;
}

// The same three points, written in ways the CSV rules must all read alike.
TEST_F(LensMaps, ThreePointMapReadsAlikeInEveryForm) {
    const std::vector<std::pair<std::string, std::string>> forms = {
        {"unix", kThreePoints},
        {"windows", "0,100,200,300\r\n0,1.4,2,2.8\r\n"},
        {"no final line end", "0,100,200,300\n0,1.4,2,2.8"},
        {"comments and blank lines", "# raw\n\n0,100,200,300\n\n# lens\n0,1.4,2,2.8\n\n"},
        {"quoted cells", "\"0\",\"100\",200,\"300\"\n0,\"1.4\",\"2\",2.8\n"},
        {"labels in the first cell", "raw,100,200,300\nlens,1.4,2,2.8\n"},
        {"points out of order", "0,300,100,200\n0,2.8,1.4,2\n"},
        {"rows after the second", kThreePoints + "9,9,9,9\n"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.first);
        clearFolder();
        write("map.csv", form.second);
        EXPECT_EQ(countInvalid(reload()), 0);
        ASSERT_EQ(store.getNames(), (std::vector<std::string>{"None", "map.csv"}));
        EXPECT_FLOAT_EQ(store.evaluate(1, 100), 1.4f);
        EXPECT_FLOAT_EQ(store.evaluate(1, 50), 1.4f);
        EXPECT_FLOAT_EQ(store.evaluate(1, INT_MIN), 1.4f);
        EXPECT_FLOAT_EQ(store.evaluate(1, 200), 2.0f);
        EXPECT_FLOAT_EQ(store.evaluate(1, 300), 2.8f);
        EXPECT_FLOAT_EQ(store.evaluate(1, 1000), 2.8f);
        EXPECT_FLOAT_EQ(store.evaluate(1, INT_MAX), 2.8f);
    }
}

TEST_F(LensMaps, MonotoneWithoutOvershootBetweenPoints) {
    write("map.csv", "0,100,200,300,400\n0,1.4,2,2.8,2.8\n");
    store.reload();
    float previous = store.evaluate(1, 100);
    for (int raw = 101; raw <= 400; ++raw) {
        float v = store.evaluate(1, raw);
        ASSERT_GE(v, previous) << raw;
        float low = raw <= 200 ? 1.4f : 2.0f;
        float high = raw <= 200 ? 2.0f : 2.8f;
        ASSERT_GE(v, low - 1e-6f) << raw;
        ASSERT_LE(v, high + 1e-6f) << raw;
        if (raw > 300) {
            ASSERT_FLOAT_EQ(v, 2.8f) << raw;  // flat where the points are flat
        }
        previous = v;
    }
}

TEST_F(LensMaps, LongerSecondRowPairsItsExtraValueWithRawZero) {
    write("map.csv", "0,100,200\n0,1,2,3\n");
    EXPECT_EQ(countInvalid(reload()), 0);
    EXPECT_FLOAT_EQ(store.evaluate(1, 0), 3.0f);
    EXPECT_FLOAT_EQ(store.evaluate(1, 100), 1.0f);
    EXPECT_FLOAT_EQ(store.evaluate(1, 200), 2.0f);
}

// Each file alone: "Lens Map Invalid", then a line naming the file and why (columns counted
// from 1, so a line's first point is in column 2), a name in the list, and raw values pass
// through.
TEST_F(LensMaps, UnusableFilesAreReportedOnceAndPassRawValues) {
    struct Case {
        std::string what;
        std::string text;
        std::string why;
    };
    const std::string fewer = "a map needs at least two points, this one has ";
    const std::string noSpline = "its points give no spline: raw values too close together, or values too far apart";
    const std::vector<Case> cases = {
        {"one point", "0,100\n0,1.4\n", fewer + "1"},
        // Padded to the longer second line, the empty cells read as raw 0.
        {"first row of one cell", "0\n0,1.4,2\n", "columns 2 and 3 share the raw value 0"},
        {"one row", "0,100,200,300\n", "there is no line of lens values below the raw values"},
        {"empty file", "", fewer + "0"},
        {"only comments", "# nothing here\n\n", fewer + "0"},
        {"duplicate raw values", "0,100,100,200\n0,1,2,3\n", "columns 2 and 3 share the raw value 100"},
        {"one raw value in two forms", "0,100,2e3,2000.0\n0,1,2,3\n", "columns 3 and 4 share the raw value 2000"},
        {"padded raw zero meets a raw zero", "0,0,100\n0,1,2,3\n", "columns 2 and 4 share the raw value 0"},
        {"nan raw", "0,100,nan,300\n0,1,2,3\n", "column 3 holds a value that is not finite"},
        {"inf lens", "0,100,200,300\n0,1,inf,3\n", "column 3 holds a value that is not finite"},
        {"out of range lens", "0,100,200,300\n0,1,1e999,3\n", "column 3 holds a value that is not finite"},
        {"negative infinity raw", "0,-inf,200,300\n0,1,2,3\n", "column 2 holds a value that is not finite"},
        // Finite points whose spline is not: its pieces would map to NaN or infinity.
        {"lens values too far apart", "0,100,200\n0,0,1e308\n", noSpline},
        {"lens value near the largest double", "0,10,0\n,0,1.5953862697246314e308\n", noSpline},
        {"raw values too close together", "0,0,1e-300\n0,0,1\n", noSpline},
        // A spline that misses its own point: at raw 0 it gave 0 instead of 6.
        {"raw values too far apart", "0,0,-1e300\n0,6,0\n", noSpline},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clearFolder();
        write("bad.csv", c.text);
        EXPECT_EQ(reload(), "Lens Map Invalid\nLens map \"bad.csv\" is unusable, its sources send raw values: " + c.why + "\n");
        ASSERT_EQ(store.getNames(), (std::vector<std::string>{"None", "bad.csv"}));
        EXPECT_EQ(store.evaluate(1, 150), 150.0f);
        EXPECT_EQ(store.evaluate(1, -7), -7.0f);
    }
}

TEST_F(LensMaps, UnusableFilesKeepTheirPlace) {
    write("1.csv", kThreePoints);
    write("2.csv", "0,100\n0,1\n");
    write("3.csv", "0,1000,5000\n0,10,50\n");
    write("4.csv", "0,1,1\n0,2,3\n");
    write("5.csv", kThreePoints);
    EXPECT_EQ(countInvalid(reload()), 2);
    EXPECT_EQ(store.size(), 6u);
    EXPECT_FLOAT_EQ(store.evaluate(1, 200), 2.0f);
    EXPECT_EQ(store.evaluate(2, 200), 200.0f);
    EXPECT_FLOAT_EQ(store.evaluate(3, 6000), 50.0f);
    EXPECT_EQ(store.evaluate(4, 200), 200.0f);
    EXPECT_FLOAT_EQ(store.evaluate(5, 300), 2.8f);
}

TEST_F(LensMaps, IndexOutsideTheStorePassesRawValues) {
    write("map.csv", kThreePoints);
    store.reload();
    for (int index : {0, -1, INT_MIN, 2, INT_MAX}) {
        EXPECT_EQ(store.evaluate(index, 250), 250.0f) << index;
        EXPECT_EQ(store.evaluate(index, INT_MIN), static_cast<float>(INT_MIN)) << index;
    }
}

TEST_F(LensMaps, ReloadReplacesTheStoreWholeAndOldSnapshotsStayIntact) {
    write("a.csv", kThreePoints);
    write("c.csv", "0,0,10\n0,5,6\n");
    store.reload();
    std::shared_ptr<const LensMapStore::Maps> before = store.snapshot();

    fs::remove(root / "lensmaps" / "a.csv");
    write("b.csv", "0,0,10\n0,100,200\n");
    store.reload();
    EXPECT_EQ(store.getNames(), (std::vector<std::string>{"None", "b.csv", "c.csv"}));
    EXPECT_FLOAT_EQ(store.evaluate(1, 10), 200.0f);

    // A reader holding the earlier set still sees it whole.
    EXPECT_EQ(before->names, (std::vector<std::string>{"None", "a.csv", "c.csv"}));
    EXPECT_FLOAT_EQ(before->evaluate(1, 200), 2.0f);
    EXPECT_FLOAT_EQ(before->evaluate(2, 10), 6.0f);
}

// The hub's mapping rule over a real store.
TEST_F(LensMaps, SamplingMapsOnlyRealSourcesWithUsableMaps) {
    write("1.csv", "0,1000,5000\n0,10,50\n");
    write("2.csv", "0,5\n0,1\n");  // unusable
    TestHub t;
    EXPECT_EQ(countInvalid(reload(t.hub.lensMapStore)), 1);
    testing::internal::CaptureStdout();  // records print their labels when built
    t.addPlaceholder();
    for (int i = 0; i < 4; ++i) t.hub.encoders.push_back(std::make_unique<EncoderObject>());
    testing::internal::GetCapturedStdout();
    t.hub.encoders[0]->mapIndex.set(1);  // the placeholder's choice is never applied
    t.hub.encoders[1]->mapIndex.set(1);
    t.hub.encoders[1]->value.set(6000);  // beyond the last point
    t.hub.encoders[2]->mapIndex.set(2);  // unusable map
    t.hub.encoders[2]->value.set(3000);
    t.hub.encoders[3]->mapIndex.set(3);  // beyond the store ("None" and two maps)
    t.hub.encoders[3]->value.set(3000);
    t.hub.encoders[4]->mapIndex.set(1);
    t.hub.encoders[4]->value.set(3000);
    t.addCamera("one", 1, 2, 3);
    t.addCamera("two", 0, 4, 1);
    testing::internal::CaptureStdout();
    t.hub.sample(t.now);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");  // mapping gives no message

    const Sample& one = t.hub.cameras[0].sample;
    EXPECT_FLOAT_EQ(one.focusMapped, 50.0f);
    EXPECT_EQ(one.focusRaw, 6000);
    EXPECT_EQ(one.irisMapped, 3000.0f);
    EXPECT_EQ(one.zoomMapped, 3000.0f);
    const Sample& two = t.hub.cameras[1].sample;
    EXPECT_EQ(two.focusMapped, 0.0f);
    EXPECT_FLOAT_EQ(two.irisMapped, 30.0f);  // straight line through (1000,10), (5000,50)
    EXPECT_FLOAT_EQ(two.zoomMapped, 50.0f);  // the same source read twice, mapped each time
}

// Sources choose a map by its position in the list. Saving a map that sorts before their
// maps, or saving their own map again, must leave each on the map it chose, as the hub maps.
TEST_F(LensMaps, SavingAMapKeepsEverySourceOnTheMapItChose) {
    write("b.csv", "0,0,2000\n0,0,200\n");     // raw / 10
    write("c.csv", "0,0,2000\n0,0,300\n");     // raw * 0.15
    write("gone.csv", "0,0,2000\n0,0,400\n");  // raw / 5, deleted by hand later
    TestHub t;
    reload(t.hub.lensMapStore);
    addSources(t, {"onB", "onC", "onNone", "outside", "onGone", "alsoB"}, 1000);
    auto mapOf = [&](int source) { return t.hub.encoders[source]->mapIndex.get(); };
    // None, b.csv, c.csv, gone.csv.
    const std::vector<int> chosen = {1, 2, 0, 99, 3, 1};
    for (size_t i = 0; i < chosen.size(); ++i) t.hub.encoders[i + 1]->mapIndex.set(chosen[i]);
    t.hub.encoders[0]->mapIndex.set(2);  // the placeholder's choice moves too, though never used
    for (int i = 1; i <= 6; ++i) t.addCamera("cam" + std::to_string(i), i);
    auto focus = [&]() { return mappedFocus(t); };
    EXPECT_EQ(focus(), (std::vector<float>{100, 150, 1000, 1000, 200, 100}));

    LensMapEditor editor(t.hub);
    editor.encoderToMap.set(3);
    editor.mapType.set(2);
    auto saveMap = [&](const std::string& name, const std::string& at2000) {
        t.hub.encoders[3]->value.set(0);
        editor.lensUnitValue.set("0");
        editor.addValue();
        t.hub.encoders[3]->value.set(2000);
        editor.lensUnitValue.set(at2000);
        editor.addValue();
        t.hub.encoders[3]->value.set(1000);
        editor.mapName.set(name);
        testing::internal::CaptureStdout();
        editor.saveMap();
        return testing::internal::GetCapturedStdout();
    };

    // "a" sorts first: every listed choice moves one place down with its map. A position
    // that named no map is "None" from now on, and the console says so.
    EXPECT_EQ(saveMap("a", "2"), "Lens map position 99 names no map: source \"outside\" maps through None now\n");
    EXPECT_EQ(t.hub.lensMapStore.getNames(),
              (std::vector<std::string>{"None", "a.csv", "b.csv", "c.csv", "gone.csv"}));
    EXPECT_EQ((std::vector<int>{mapOf(0), mapOf(1), mapOf(2), mapOf(3), mapOf(4), mapOf(5), mapOf(6)}),
              (std::vector<int>{3, 2, 3, 0, 0, 4, 2}));
    EXPECT_EQ(focus(), (std::vector<float>{100, 150, 1000, 1000, 200, 100}));

    // "c" saved again under the same name: its sources stay on it and get its new points. No
    // position moved, so there is nothing to say.
    EXPECT_EQ(saveMap("c", "600"), "");
    EXPECT_EQ(mapOf(2), 3);
    EXPECT_EQ(focus(), (std::vector<float>{100, 300, 1000, 1000, 200, 100}));

    // A map deleted from the folder is no longer pointed at: its source maps through None,
    // and says so. The others move with their maps.
    fs::remove(root / "lensmaps" / "gone.csv");
    write("aa.csv", "0,0,2000\n0,0,2\n");
    EXPECT_EQ(saveMap("d", "8"),
              "Lens map \"gone.csv\" is no longer in the folder: source \"onGone\" maps through None now\n");
    EXPECT_EQ(t.hub.lensMapStore.getNames(),
              (std::vector<std::string>{"None", "a.csv", "aa.csv", "b.csv", "c.csv", "d.csv"}));
    EXPECT_EQ((std::vector<int>{mapOf(1), mapOf(2), mapOf(3), mapOf(4), mapOf(5), mapOf(6)}),
              (std::vector<int>{3, 4, 0, 0, 0, 3}));
    EXPECT_EQ(focus(), (std::vector<float>{100, 300, 1000, 1000, 1000, 100}));

    // The source keeps the gone map's name: put back, at another position now, the map is the
    // source's again at the next reload. A source on "None" by choice stays there.
    write("gone.csv", "0,0,2000\n0,0,400\n");
    EXPECT_EQ(saveMap("e", "8"), "\"onGone\" lens map is \"gone.csv\" again\n");
    EXPECT_EQ(t.hub.lensMapStore.getNames(),
              (std::vector<std::string>{"None", "a.csv", "aa.csv", "b.csv", "c.csv", "d.csv", "e.csv", "gone.csv"}));
    EXPECT_EQ((std::vector<int>{mapOf(1), mapOf(2), mapOf(3), mapOf(4), mapOf(5), mapOf(6)}),
              (std::vector<int>{3, 4, 0, 0, 7, 3}));
    EXPECT_EQ(focus(), (std::vector<float>{100, 300, 1000, 1000, 200, 100}));
    EXPECT_EQ(saveMap("f", "8"), "");
}

// A position kept from "settings.xml" whose map was deleted by hand names no map, and maps
// like "None". Once a save makes the store long enough, it must not pick up the map that
// lands at that position.
TEST_F(LensMaps, APositionThatNamedNoMapStaysNoneWhenTheStoreGrows) {
    write("a.csv", "0,0,2000\n0,0,200\n");
    write("b.csv", "0,0,2000\n0,0,300\n");
    TestHub t;
    reload(t.hub.lensMapStore);
    addSources(t, {"S", "below", "onB"}, 1000);
    t.hub.encoders[1]->mapIndex.set(3);   // was c.csv, say
    t.hub.encoders[2]->mapIndex.set(-4);  // no position of any store
    t.hub.encoders[3]->mapIndex.set(2);
    for (int i = 1; i <= 3; ++i) t.addCamera("cam" + std::to_string(i), i);
    EXPECT_EQ(mappedFocus(t), (std::vector<float>{1000, 1000, 150}));

    // "d" lands at position 3: None, a.csv, b.csv, d.csv.
    LensMapEditor editor(t.hub);
    editor.encoderToMap.set(1);
    editor.mapType.set(2);
    for (const auto& [raw, lens] : std::vector<std::pair<int, std::string>>{{0, "0"}, {2000, "8"}}) {
        t.hub.encoders[1]->value.set(raw);
        editor.lensUnitValue.set(lens);
        editor.addValue();
    }
    t.hub.encoders[1]->value.set(1000);
    editor.mapName.set("d");
    testing::internal::CaptureStdout();
    editor.saveMap();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Lens map position 3 names no map: source \"S\" maps through None now\n"
              "Lens map position -4 names no map: source \"below\" maps through None now\n");
    EXPECT_EQ(t.hub.lensMapStore.getNames(), (std::vector<std::string>{"None", "a.csv", "b.csv", "d.csv"}));
    EXPECT_EQ((std::vector<int>{t.hub.encoders[1]->mapIndex.get(), t.hub.encoders[2]->mapIndex.get(),
                                t.hub.encoders[3]->mapIndex.get()}),
              (std::vector<int>{0, 0, 2}));
    EXPECT_EQ(mappedFocus(t), (std::vector<float>{1000, 1000, 150}));
}
