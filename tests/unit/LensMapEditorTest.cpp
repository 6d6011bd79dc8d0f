#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <locale>
#include <string>
#include <utility>
#include <vector>

#include "CommaLocale.h"
#include "HubTestSupport.h"
#include "LensMapEditor.h"
#include "LogCapture.h"
#include "ReadOnlyFolder.h"
#include "../support/TempDataFolder.h"

namespace fs = std::filesystem;

namespace {
const std::string kRefused =
    "Lens map not saved: the map name must be a plain file name, without \"/\", \"\\\", \"..\", \":\" or "
    "control characters\n";

// An editor on a hub with the placeholder and two sources, in a data folder of its own.
class Editor : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(data.ok());
        testing::internal::CaptureStdout();  // records print their labels when built
        t.addPlaceholder();
        for (int i = 1; i <= 2; ++i) {
            auto source = std::make_unique<EncoderObject>();
            source->name = "S" + std::to_string(i);
            t.hub.encoders.push_back(std::move(source));
        }
        testing::internal::GetCapturedStdout();
        editor.encoderToMap.set(1);
    }

    // Reads `raw` from source 1 with `typed` as the lens value.
    void add(int raw, const std::string& typed) {
        t.hub.encoders[1]->value.set(raw);
        editor.lensUnitValue.set(typed);
        editor.addValue();
    }
    // Saves and returns what was printed meanwhile.
    std::string save() {
        testing::internal::CaptureStdout();
        editor.saveMap();
        return testing::internal::GetCapturedStdout();
    }
    std::string mapFile(const std::string& name) const { return data.read("lensmaps/" + name + ".csv"); }
    // Every path below the data folder, relative to it, in byte order.
    std::vector<std::string> everything() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(data.path()))
            out.push_back(fs::relative(entry.path(), data.path()).string());
        std::sort(out.begin(), out.end());
        return out;
    }

    TempDataFolder data{"lensmap-editor-test"};
    LogCapture logs;  // the CSV kit's reasons for a failed write
    TestHub t;
    LensMapEditor editor{t.hub};
};
}  // namespace

TEST(DoubleToString, SixSignificantDigitsInTheDefaultStreamFormInAnyLocale) {
    struct CommaPoint : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPoint));
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},           {1200, "1200"},      {1.4, "1.4"},         {167.64, "167.64"},
        {1234567, "1.23457e+06"}, {0.00005, "5e-05"}, {0.0001, "0.0001"}, {123456, "123456"},
        {999999.5, "1e+06"}, {-2.5, "-2.5"},     {5.1, "5.1"},         {1e-300, "1e-300"},
    };
    for (const auto& c : cases) EXPECT_EQ(doubleToString(c.first), c.second) << c.second;
    std::locale::global(previous);
}

TEST_F(Editor, FocusImperialMapIsWrittenClearedAndListedByTheStore) {
    add(1200, "5.6");
    add(3400, "12");
    editor.mapName.set("m1");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("m1"), "0,1200,3400\n0,167.64,365.76\n");
    EXPECT_TRUE(editor.mapPoints.empty());
    EXPECT_TRUE(editor.typedLensValues.empty());
    EXPECT_EQ(editor.mapName.get(), "");
    EXPECT_EQ(t.hub.lensMapStore.getNames(), (std::vector<std::string>{"None", "m1.csv"}));
    EXPECT_FLOAT_EQ(t.hub.lensMapStore.evaluate(1, 3400), 365.76f);
    // Only the map itself is left behind: no temporary file.
    EXPECT_EQ(everything(), (std::vector<std::string>{"lensmaps", "lensmaps/m1.csv"}));
}

TEST_F(Editor, LensValuesAreConvertedByTheTypeAndUnitOfSavingTime) {
    const CommaLocale comma;  // typed texts read alike in every locale
    struct Case {
        std::string typed;
        int type;
        int unit;
        std::string cell;
    };
    const std::vector<Case> cases = {
        // Focus, Imperial feet.inches: the inches as typed, a trailing zero included.
        {"5.10", 0, 0, "177.8"},
        {"5.6", 0, 0, "167.64"},
        {"12", 0, 0, "365.76"},
        {"0.9", 0, 0, "22.86"},
        {"+5.10", 0, 0, "177.8"},
        {" 5.10 ", 0, 0, "177.8"},
        {"0", 0, 0, "0"},
        {"007.06", 0, 0, "228.6"},
        // Inches of 12 or more count on from the feet.
        {"5.13", 0, 0, "185.42"},
        // The largest parts an int holds.
        {"2147483647", 0, 0, "6.54553e+10"},
        {"0.2147483647", 0, 1, "2.14748e+09"},
        // Focus, Metric metres.centimetres.
        {"1.50", 0, 1, "150"},
        {"1.05", 0, 1, "105"},
        {"2", 0, 1, "200"},
        // A unit the window does not offer.
        {"5.6", 0, 2, "0"},
        // Iris and zoom: the typed number.
        {"5.6", 1, 0, "5.6"},
        {"5.10", 1, 0, "5.1"},
        {"50", 2, 1, "50"},
        {"\t50\n", 2, 1, "50"},
        {"-1.5", 1, 0, "-1.5"},  // only a focus mark is a distance
        {"1234567", 2, 0, "1.23457e+06"},
        {"5e1", 2, 0, "50"},
        {".5", 1, 0, "0.5"},
        // The largest value a map file holds, and its negative.
        {"3.40282e38", 1, 0, "3.40282e+38"},
        {"-3.4028234e+38", 2, 0, "-3.40282e+38"},
    };
    // Each case beside a second point, "1", since a map needs two: 1 ft, 1 m, the unit the
    // window does not offer, or the typed 1.
    auto one = [](int type, int unit) -> std::string {
        if (type != 0) return "1";
        return unit == 0 ? "30.48" : unit == 1 ? "100" : "0";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.typed + "\" type " + std::to_string(c.type) + " unit " + std::to_string(c.unit));
        editor.mapType.set(c.type);
        editor.unit.set(c.unit);
        add(1000, c.typed);
        ASSERT_EQ(editor.mapPoints.size(), 1u);
        add(2000, "1");
        editor.mapName.set("conv");
        EXPECT_EQ(save(), "");
        EXPECT_EQ(mapFile("conv"), "0,1000,2000\n0," + c.cell + "," + one(c.type, c.unit) + "\n");
    }

    // Added as focus in feet, saved as zoom: the typed number.
    editor.mapType.set(0);
    editor.unit.set(0);
    add(1000, "5.10");
    add(2000, "1");
    editor.mapType.set(2);
    editor.mapName.set("late");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("late"), "0,1000,2000\n0,5.1,1\n");
    // Added as iris, saved as focus in metres: still converted from the typed text.
    editor.mapType.set(1);
    add(1000, "1.50");
    add(2000, "1");
    editor.mapType.set(0);
    editor.unit.set(1);
    editor.mapName.set("late");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("late"), "0,1000,2000\n0,150,100\n");
}

TEST_F(Editor, FirstCellIsAlwaysTheInsertedZeroAndPointsKeepEntryOrder) {
    // A first point at raw 0 is a point of the map, not the cell the store skips.
    add(0, "10");
    add(1000, "5.10");
    add(2000, "12");
    editor.mapName.set("zero");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("zero"), "0,0,1000,2000\n0,304.8,177.8,365.76\n");
    EXPECT_FLOAT_EQ(t.hub.lensMapStore.evaluate(1, 0), 304.8f);
    EXPECT_FLOAT_EQ(t.hub.lensMapStore.evaluate(1, 1000), 177.8f);
    EXPECT_FLOAT_EQ(t.hub.lensMapStore.evaluate(1, 2000), 365.76f);

    // Two points from raw 0 are a usable map.
    editor.mapType.set(1);
    add(0, "1.4");
    add(500, "2");
    editor.mapName.set("one");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("one"), "0,0,500\n0,1.4,2\n");
    EXPECT_EQ(t.hub.lensMapStore.evaluate(1, 0), 1.4f);

    // Written in entry order with falling raw values; the store sorts them.
    add(500, "2");
    add(0, "1.4");
    editor.mapName.set("two");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("two"), "0,500,0\n0,2,1.4\n");
    EXPECT_EQ(t.hub.lensMapStore.getNames(), (std::vector<std::string>{"None", "one.csv", "two.csv", "zero.csv"}));
    EXPECT_EQ(t.hub.lensMapStore.evaluate(2, 0), 1.4f);
    EXPECT_EQ(t.hub.lensMapStore.evaluate(2, 500), 2.0f);
}

TEST_F(Editor, SavingNoPointsChangesNothing) {
    fs::create_directories(data.path() / "lensmaps");
    data.write("lensmaps/old.csv", "0,1,2\n0,3,4\n");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(editor.mapName.get(), "Lens Map Name");
    EXPECT_EQ(everything(), (std::vector<std::string>{"lensmaps", "lensmaps/old.csv"}));
    EXPECT_EQ(t.hub.lensMapStore.getNames(), std::vector<std::string>{"None"});  // not reloaded
}

TEST_F(Editor, AddValueReadsTheChosenSourceAndEmptiesTheText) {
    t.hub.encoders[1]->value.set(111);
    t.hub.encoders[2]->value.set(222);
    const std::vector<std::pair<int, double>> choices = {{2, 222}, {1, 111}, {0, 0}, {3, 0}, {-1, 0}, {1000, 0}};
    for (const auto& choice : choices) {
        editor.encoderToMap.set(choice.first);
        editor.lensUnitValue.set("1");
        editor.addValue();
        ASSERT_FALSE(editor.mapPoints.empty());
        EXPECT_EQ(editor.mapPoints.back(), (std::pair<double, double>(choice.second, 1))) << choice.first;
        EXPECT_EQ(editor.lensUnitValue.get(), "");
    }
    editor.encoderToMap.set(2);
    editor.lensUnitValue.set("5.60");
    editor.addValue();
    EXPECT_EQ(editor.mapPoints.back(), (std::pair<double, double>(222, 5.6)));
    EXPECT_EQ(editor.typedLensValues.back(), "5.60");
    EXPECT_EQ(editor.mapPoints.size(), editor.typedLensValues.size());
}

TEST_F(Editor, AddValueRefusesATextThatIsNotOneFiniteNumberAndKeepsIt) {
    struct Case {
        std::string typed;
        int type;
        int unit;
        std::string line;
    };
    const std::string notOne = " is not one number\n";
    const std::string notFinite = " is not a finite number\n";
    const std::string range = " is out of range\n";
    const std::string below = "Value not added: a focus mark is a distance, ";
    const std::string past = " is beyond the largest value a lens map holds, 3.40282e+38\n";
    const std::string feet = "a focus mark is feet.inches in digits, such as 5.6 or 12, ";
    const std::string metres = "a focus mark is metres.centimetres in digits, such as 1.50 or 2, ";
    const std::string feetBig = "a focus mark's feet and inches are each at most 2147483647, ";
    const std::string metresBig = "a focus mark's metres and centimetres are each at most 2147483647, ";
    const std::vector<Case> cases = {
        {"", 0, 0, "Value not added: no number typed\n"},
        {"   ", 1, 0, "Value not added: no number typed\n"},
        {"abc", 0, 0, "Value not added: \"abc\"" + notOne},
        {"5.10.3", 0, 0, "Value not added: \"5.10.3\"" + notOne},
        {"5.10abc", 0, 0, "Value not added: \"5.10abc\"" + notOne},
        {"5 10", 0, 0, "Value not added: \"5 10\"" + notOne},
        {"5,6", 1, 0, "Value not added: \"5,6\"" + notOne},
        {"0x10", 2, 0, "Value not added: \"0x10\"" + notOne},
        {"1e", 2, 0, "Value not added: \"1e\"" + notOne},
        {".", 0, 0, "Value not added: \".\"" + notOne},
        {"+", 0, 0, "Value not added: \"+\"" + notOne},
        {"-", 0, 0, "Value not added: \"-\"" + notOne},
        {"+-5", 1, 0, "Value not added: \"+-5\"" + notOne},
        {"++5", 1, 0, "Value not added: \"++5\"" + notOne},
        {"1e400abc", 2, 0, "Value not added: \"1e400abc\"" + notOne},
        {"nan", 1, 0, "Value not added: \"nan\"" + notFinite},
        {"NaN", 0, 0, "Value not added: \"NaN\"" + notFinite},
        {"inf", 2, 0, "Value not added: \"inf\"" + notFinite},
        {" -Infinity ", 1, 0, "Value not added: \" -Infinity \"" + notFinite},
        {"1e400", 0, 0, "Value not added: \"1e400\"" + range},
        {"-1e400", 2, 0, "Value not added: \"-1e400\"" + range},
        {"1e-400", 1, 0, "Value not added: \"1e-400\"" + range},
        // Past the largest 32-bit float, which a map file holds, for every map type: the
        // file would hold "inf" and the map would be unusable.
        {"1e39", 1, 0, "Value not added: \"1e39\"" + past},
        {"-1e39", 1, 0, "Value not added: \"-1e39\"" + past},
        {"3.5e38", 2, 0, "Value not added: \"3.5e38\"" + past},
        {"1e308", 0, 0, "Value not added: \"1e308\"" + past},
        {"3.4028236e38", 1, 0, "Value not added: \"3.4028236e38\"" + past},
        // A distance is never negative, in either unit.
        {"-5.6", 0, 0, below + "\"-5.6\" is below 0\n"},
        {"-0.01", 0, 1, below + "\"-0.01\" is below 0\n"},
        {"-1e6", 0, 0, below + "\"-1e6\" is below 0\n"},
        // A focus mark is split at the point into feet and inches: any other form of a number
        // would be misread.
        {"1e6", 0, 0, "Value not added: " + feet + "\"1e6\" is not\n"},
        {"1e-5", 0, 0, "Value not added: " + feet + "\"1e-5\" is not\n"},
        {"1e6", 0, 1, "Value not added: " + metres + "\"1e6\" is not\n"},
        {"5e1", 0, 0, "Value not added: " + feet + "\"5e1\" is not\n"},
        {"1.5E2", 0, 1, "Value not added: " + metres + "\"1.5E2\" is not\n"},
        {".5", 0, 0, "Value not added: " + feet + "\".5\" is not\n"},
        {"5.", 0, 1, "Value not added: " + metres + "\"5.\" is not\n"},
        {"-0", 0, 0, "Value not added: " + feet + "\"-0\" is not\n"},
        {"0x1p3", 0, 0, "Value not added: \"0x1p3\"" + notOne},
        // Each part must fit the int it is read into.
        {"99999999999", 0, 0, "Value not added: " + feetBig + "\"99999999999\" is beyond\n"},
        {"99999999999", 0, 1, "Value not added: " + metresBig + "\"99999999999\" is beyond\n"},
        {"2147483648", 0, 0, "Value not added: " + feetBig + "\"2147483648\" is beyond\n"},
        {"5.2147483648", 0, 0, "Value not added: " + feetBig + "\"5.2147483648\" is beyond\n"},
        {std::string(30, '9'), 0, 0, "Value not added: " + feetBig + "\"" + std::string(30, '9') + "\" is beyond\n"},
    };
    add(700, "5.6");  // a point already there, to be left as it was
    const std::vector<std::pair<double, double>> points = editor.mapPoints;
    const std::vector<std::string> typed = editor.typedLensValues;
    for (const Case& c : cases) {
        SCOPED_TRACE("\"" + c.typed + "\" type " + std::to_string(c.type));
        editor.mapType.set(c.type);
        editor.unit.set(c.unit);
        testing::internal::CaptureStdout();
        add(1200, c.typed);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(editor.mapPoints, points);
        EXPECT_EQ(editor.typedLensValues, typed);
        EXPECT_EQ(editor.lensUnitValue.get(), c.typed);  // left to be corrected
    }

    // Corrected, the text is taken and the field empties.
    editor.mapType.set(0);
    editor.unit.set(0);
    testing::internal::CaptureStdout();
    add(1200, "5.10");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(editor.lensUnitValue.get(), "");
    editor.mapName.set("fixed");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("fixed"), "0,700,1200\n0,167.64,177.8\n");
}

// The type and unit of the moment of saving count: points added as iris or zoom are checked
// as focus marks when the map is saved as Focus. A refused map is kept whole, to be mended by
// deleting the point or switching the type back, which then saves it as typed.
TEST_F(Editor, SavingAsFocusRefusesAPointThatIsNoFocusMarkAndKeepsTheMap) {
    struct Case {
        int addedAs;
        int unit;
        std::vector<std::string> typed;
        std::string line;
        std::string asTyped;  // the lens line when saved as addedAs
    };
    const std::string refused = "Lens map not saved: row ";
    const std::vector<Case> cases = {
        {1, 0, {"-5.6", "12"}, refused + "1 of the table: a focus mark is a distance, \"-5.6\" is below 0\n",
         "0,-5.6,12"},
        {2, 0, {"5.6", "1e-5"}, refused + "2 of the table: a focus mark is feet.inches in digits, such as 5.6 or 12, \"1e-5\" is not\n",
         "0,5.6,1e-05"},
        {1, 1, {"2.8", "5e1", "-1"}, refused + "2 of the table: a focus mark is metres.centimetres in digits, such as 1.50 or 2, \"5e1\" is not\n",
         "0,2.8,50,-1"},
        {2, 0, {"3", "99999999999"}, refused + "2 of the table: a focus mark's feet and inches are each at most 2147483647, \"99999999999\" is beyond\n",
         "0,3,1e+11"},
        {1, 1, {" .5 ", "2"}, refused + "1 of the table: a focus mark is metres.centimetres in digits, such as 1.50 or 2, \" .5 \" is not\n",
         "0,0.5,2"},
        {2, 0, {"-0", "3"}, refused + "1 of the table: a focus mark is feet.inches in digits, such as 5.6 or 12, \"-0\" is not\n",
         "0,-0,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        editor.mapType.set(c.addedAs);
        int raw = 1000;
        std::string raws = "0";
        for (const std::string& typed : c.typed) {
            add(raw, typed);
            raws += "," + std::to_string(raw);
            raw += 1000;
        }
        ASSERT_EQ(editor.mapPoints.size(), c.typed.size());
        const std::vector<std::pair<double, double>> points = editor.mapPoints;
        const std::vector<std::string> typed = editor.typedLensValues;
        editor.mapType.set(0);
        editor.unit.set(c.unit);
        editor.mapName.set("checked");
        editor.lensUnitValue.set("7.1");
        editor.selectedPoint = 1;
        const std::vector<std::string> listed = t.hub.lensMapStore.getNames();

        EXPECT_EQ(save(), c.line);
        EXPECT_EQ(editor.mapPoints, points);
        EXPECT_EQ(editor.typedLensValues, typed);
        EXPECT_EQ(editor.mapName.get(), "checked");
        EXPECT_EQ(editor.lensUnitValue.get(), "7.1");
        EXPECT_EQ(editor.mapType.get(), 0);
        EXPECT_EQ(editor.unit.get(), c.unit);
        EXPECT_EQ(editor.encoderToMap.get(), 1);
        EXPECT_EQ(editor.selectedPoint, 1);
        EXPECT_EQ(everything(), std::vector<std::string>{});
        EXPECT_EQ(t.hub.lensMapStore.getNames(), listed);  // not reloaded

        // Switched back, the same points are written as typed.
        editor.mapType.set(c.addedAs);
        const std::string printed = save();
        EXPECT_EQ(mapFile("checked"), raws + "\n" + c.asTyped + "\n");
        EXPECT_TRUE(editor.mapPoints.empty()) << printed;
        fs::remove_all(data.path() / "lensmaps");
        editor.lensUnitValue.set("");
    }

    // Deleting the point that was refused lets the rest save as Focus.
    editor.mapType.set(1);
    add(1000, "-5.6");
    add(2000, "12");
    add(3000, "15");
    editor.mapType.set(0);
    editor.unit.set(0);
    editor.mapName.set("mended");
    EXPECT_EQ(save(), refused + "1 of the table: a focus mark is a distance, \"-5.6\" is below 0\n");
    editor.selectedPoint = 0;
    editor.deleteValue();
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("mended"), "0,2000,3000\n0,365.76,457.2\n");
}

// A map the store could not build is not written: it would replace a good calibration of
// that name and send raw counts in its place. Everything stays for the operator to delete the
// repeated row, and the store is not reloaded.
TEST_F(Editor, SavingAMapTheStoreCannotBuildWritesNothingAndKeepsEverything) {
    fs::create_directories(data.path() / "lensmaps");
    const std::string good = "0,1000,3000\n0,100,300\n";
    data.write("lensmaps/lensA.csv", good);
    t.hub.lensMapStore.reload();
    // Listed only by a reload, which a refused save must not do.
    data.write("lensmaps/zz.csv", good);
    const std::vector<std::string> listed = {"None", "lensA.csv"};

    struct Case {
        int type;
        std::vector<std::pair<int, std::string>> points;
        std::string line;
    };
    const std::string refused = "Lens map not saved: ";
    const std::string mend = "; delete the repeated rows and save again\n";
    const std::vector<Case> cases = {
        // A mark added twice without turning the ring.
        {1, {{1000, "2"}, {2000, "3"}, {2000, "3"}, {3000, "5"}},
         refused + "rows 2 and 3 of the table share the raw value 2000" + mend},
        // Two marks at the same hard stop.
        {1, {{1000, "3"}, {3000, "6"}, {3000, "7"}}, refused + "rows 2 and 3 of the table share the raw value 3000" + mend},
        {0, {{1000, "5.6"}, {1000, "6"}}, refused + "rows 1 and 2 of the table share the raw value 1000" + mend},
        // Raw values that differ but are one cell once written with 6 significant digits.
        {2, {{1234567, "24"}, {1234569, "70"}},
         refused + "rows 1 and 2 of the table share the raw value 1.23457e+06 (a map file holds 6 significant digits)" +
             mend},
        // Raw 0 is a point like any other; every repeated row is named.
        {2, {{0, "1"}, {100, "2"}, {0, "3"}, {100, "4"}, {100, "5"}},
         refused + "rows 1 and 3 of the table share the raw value 0, rows 2, 4 and 5 share the raw value 100" + mend},
        {1, {{500, "2.8"}}, refused + "a map needs at least two points, this one has 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        editor.mapType.set(c.type);
        for (const auto& [raw, typed] : c.points) add(raw, typed);
        ASSERT_EQ(editor.mapPoints.size(), c.points.size());
        const std::vector<std::pair<double, double>> points = editor.mapPoints;
        const std::vector<std::string> typed = editor.typedLensValues;
        editor.mapName.set("lensA");
        editor.lensUnitValue.set("7.1");
        editor.selectedPoint = 1;

        EXPECT_EQ(save(), c.line);
        EXPECT_EQ(editor.mapPoints, points);
        EXPECT_EQ(editor.typedLensValues, typed);
        EXPECT_EQ(editor.mapName.get(), "lensA");
        EXPECT_EQ(editor.lensUnitValue.get(), "7.1");
        EXPECT_EQ(editor.mapType.get(), c.type);
        EXPECT_EQ(editor.unit.get(), 0);
        EXPECT_EQ(editor.encoderToMap.get(), 1);
        EXPECT_EQ(editor.selectedPoint, 1);
        EXPECT_EQ(mapFile("lensA"), good);
        EXPECT_EQ(everything(), (std::vector<std::string>{"lensmaps", "lensmaps/lensA.csv", "lensmaps/zz.csv"}));
        EXPECT_EQ(t.hub.lensMapStore.getNames(), listed);
        EXPECT_FLOAT_EQ(t.hub.lensMapStore.evaluate(1, 2000), 200.0f);  // the old calibration maps on
        editor.mapPoints.clear();
        editor.typedLensValues.clear();
    }

    // With the repeated row deleted, the same name saves the rest, as any usable map.
    editor.mapType.set(1);
    for (const auto& [raw, typed] : cases[0].points) add(raw, typed);
    editor.mapName.set("lensA");
    EXPECT_EQ(save(), cases[0].line);
    editor.selectedPoint = 2;
    editor.deleteValue();
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("lensA"), "0,1000,2000,3000\n0,2,3,5\n");
    EXPECT_TRUE(editor.mapPoints.empty());
    EXPECT_EQ(editor.mapName.get(), "");
    EXPECT_EQ(t.hub.lensMapStore.getNames(), (std::vector<std::string>{"None", "lensA.csv", "zz.csv"}));
    EXPECT_FLOAT_EQ(t.hub.lensMapStore.evaluate(1, 2000), 3.0f);
}

TEST_F(Editor, DeleteValueRemovesTheSelectedRowAndNothingOutsideTheList) {
    add(100, "5.6");
    add(200, "5.10");
    add(300, "6.10");
    editor.selectedPoint = 0;
    editor.deleteValue();
    editor.deleteValue();  // the row that moved up
    EXPECT_EQ(editor.selectedPoint, 0);
    ASSERT_EQ(editor.mapPoints.size(), 1u);
    EXPECT_EQ(editor.mapPoints[0].first, 300);
    for (int outside : {1, 5, -1}) {
        editor.selectedPoint = outside;
        editor.deleteValue();
        EXPECT_EQ(editor.mapPoints.size(), 1u) << outside;
    }
    // The typed text went with its point: 6 ft 10 in.
    add(400, "7");
    editor.mapName.set("left");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("left"), "0,300,400\n0,208.28,213.36\n");
}

TEST_F(Editor, NameThatIsEmptyBlankOrNoPlainFileNameWritesNothingAndKeepsTheMap) {
    const std::string empty = "Lens map not saved: the map name is empty\n";
    const std::vector<std::pair<std::string, std::string>> names = {
        {"", empty},         {" ", empty},          {"    ", empty},         {"../x", kRefused},
        {"a/b", kRefused},   {"/abs/x", kRefused},  {"a\\b", kRefused},     {"C:x", kRefused},
        {"..", kRefused},    {"a..b", kRefused},    {"bad\nname", kRefused}, {std::string("a\0b", 3), kRefused},
        {"tab\tname", kRefused}, {"\x7f", kRefused}, {" \t ", kRefused},
    };
    add(1200, "5.6");
    add(3400, "12");
    for (const auto& [name, line] : names) {
        SCOPED_TRACE(testing::PrintToString(name));
        editor.mapName.set(name);
        EXPECT_EQ(save(), line);
        EXPECT_EQ(editor.mapName.get(), name);
        EXPECT_EQ(editor.mapPoints.size(), 2u);
        EXPECT_EQ(editor.typedLensValues.size(), 2u);
        EXPECT_EQ(everything(), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(data.path().parent_path() / "x.csv"));
        EXPECT_FALSE(fs::exists("/abs"));
    }
    EXPECT_EQ(t.hub.lensMapStore.getNames(), std::vector<std::string>{"None"});

    // Spaces, dots and non-ASCII letters are plain file names.
    editor.mapName.set("Zoom 24-70 v1.2 \xC3\xA9");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("Zoom 24-70 v1.2 \xC3\xA9"), "0,1200,3400\n0,167.64,365.76\n");

    // The first save cleared the name: a second one without a new name is refused.
    add(100, "3");
    add(200, "4");
    EXPECT_EQ(save(), empty);
    EXPECT_EQ(editor.mapPoints.size(), 2u);
    EXPECT_EQ(everything(), (std::vector<std::string>{"lensmaps", "lensmaps/Zoom 24-70 v1.2 \xC3\xA9.csv"}));
}

// A file name holds at most 255 bytes, ".csv" included.
TEST_F(Editor, NamesThatFitTheFileNameLimitWithTheExtensionSave) {
    const std::string longest(251, 'z');
    for (const std::string& name : {std::string(250, 'y'), longest}) {
        add(1200, "5.6");
        add(3400, "12");
        editor.mapName.set(name);
        EXPECT_EQ(save(), "") << name.size();
        EXPECT_EQ(mapFile(name), "0,1200,3400\n0,167.64,365.76\n") << name.size();
        EXPECT_TRUE(editor.mapPoints.empty());
    }
    EXPECT_EQ(t.hub.lensMapStore.getNames(), (std::vector<std::string>{"None", std::string(250, 'y') + ".csv", longest + ".csv"}));
    // No temporary file was left beside them.
    EXPECT_EQ(everything(), (std::vector<std::string>{"lensmaps", "lensmaps/" + std::string(250, 'y') + ".csv",
                                                      "lensmaps/" + longest + ".csv"}));

    // One byte more is a name the file system refuses: a failed write, the map kept.
    const std::string tooLong(252, 'x');
    add(1200, "5.6");
    add(3400, "12");
    editor.mapName.set(tooLong);
    EXPECT_EQ(save(), "Lens map not saved: couldn't write " + (data.path() / "lensmaps" / (tooLong + ".csv")).string() + "\n");
    EXPECT_EQ(editor.mapPoints.size(), 2u);
    EXPECT_EQ(editor.mapName.get(), tooLong);
    EXPECT_TRUE(logs.contains("File name too long"));
}

TEST_F(Editor, FailedWriteKeepsTheMapAndTheOldFileAndSaysSo) {
    fs::create_directories(data.path() / "lensmaps");
    const std::string old = "0,10,20\n0,1,2\n";
    data.write("lensmaps/m1.csv", old);
    add(1200, "5.6");
    add(3400, "12");
    editor.mapName.set("m1");
    const std::string failedLine = "Lens map not saved: couldn't write " + (data.path() / "lensmaps" / "m1.csv").string() + "\n";

    auto result = readonlyfolder::run(data.path() / "lensmaps", [&]() -> std::string {
        std::string failures;
        auto check = [&](bool ok, const std::string& what) {
            if (!ok) failures += what + "\n";
        };
        const std::string printed = save();
        check(printed == failedLine, "printed: " + printed);
        check(editor.mapPoints.size() == 2 && editor.typedLensValues.size() == 2, "points not kept");
        check(editor.mapName.get() == "m1", "name not kept");
        check(mapFile("m1") == old, "old map changed");
        check(everything() == std::vector<std::string>{"lensmaps", "lensmaps/m1.csv"}, "other files appeared");
        check(logs.contains("m1.csv"), "the kit logged no reason");
        check(t.hub.lensMapStore.getNames() == std::vector<std::string>{"None"}, "store reloaded");
        return failures;
    });
    if (!result) GTEST_SKIP() << "no read-only mount on this machine";
    EXPECT_EQ(*result, "");

    // A folder in the way of the file fails the same way, here without a mount.
    fs::create_directories(data.path() / "lensmaps" / "m2.csv");
    editor.mapName.set("m2");
    EXPECT_EQ(save(), "Lens map not saved: couldn't write " + (data.path() / "lensmaps" / "m2.csv").string() + "\n");
    EXPECT_EQ(editor.mapPoints.size(), 2u);
    EXPECT_EQ(editor.mapName.get(), "m2");

    // Once the cause is gone the same points save.
    editor.mapName.set("m1");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(mapFile("m1"), "0,1200,3400\n0,167.64,365.76\n");
    EXPECT_TRUE(editor.mapPoints.empty());
}
