/*
 * Tests ofxCsv loading and saving against files in a temporary folder that each fixture makes the
 * kit's data root, so relative names such as "map.csv" resolve inside it. A capturing logger
 * channel replaces the kit's for each test, so checks can look for errors from module "ofxCsv"
 * that name a path. The load cases cover line ends, comments, quoting, row padding and a
 * byte-order mark. Other tests check typed getters outside the table, failed loads emptying the
 * table, and how float rows are written and read back.
 */
#include "ofxCsv.h"

#include "ofFileUtils.h"
#include "ofLog.h"

#include "../support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Table = std::vector<std::vector<std::string>>;

// Keeps every log line with its level and module instead of printing it, for loggedErrorNaming to
// search.
class CapturingChannel : public ofBaseLoggerChannel {
public:
    void log(ofLogLevel level, const std::string& module, const std::string& message) override {
        lines.push_back({level, module, message});
    }
    struct Line {
        ofLogLevel level;
        std::string module;
        std::string message;
    };
    std::vector<Line> lines;
};

// A data folder of its own for each test, and a log that the test can read.
class CsvFixture : public testing::Test {
protected:
    void SetUp() override {
        // Stops the test when no folder could be made: the data root would then be unchanged and
        // files would land in the real data folder.
        ASSERT_TRUE(data_.ok());
        channel_ = std::make_shared<CapturingChannel>();
        ofSetLoggerChannel(channel_);
    }
    void TearDown() override {
        ofSetLoggerChannel(nullptr);
    }

    void write(const std::string& name, const std::string& content) { data_.write(name, content); }
    std::string read(const std::string& name) { return data_.read(name); }
    // Copies each row's cells through getRow, so tables from two loads, or from a load and a
    // build, compare with ==.
    static Table cells(const ofxCsv& csv) {
        Table table;
        for (std::size_t r = 0; r < csv.getNumRows(); ++r) {
            table.push_back(csv.getRow(r).getData());
        }
        return table;
    }
    // Matches only error-level lines from module "ofxCsv", and the text may appear anywhere in the
    // message.
    bool loggedErrorNaming(const std::string& text) const {
        for (const auto& line : channel_->lines) {
            if (line.level == OF_LOG_ERROR && line.module == "ofxCsv" &&
                line.message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

    // Declared before dir_, so the folder exists and its path is set when dir_ is initialised from
    // it.
    TempDataFolder data_{"csvtest"};
    const std::string dir_ = data_.path().string();
    std::shared_ptr<CapturingChannel> channel_;
};

struct LoadCase {
    const char* name;
    std::string content;
    Table rows;
};

void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

class CsvLoadTest : public CsvFixture, public testing::WithParamInterface<LoadCase> {};

TEST_P(CsvLoadTest, ReadsRows) {
    write("map.csv", GetParam().content);
    ofxCsv csv;
    // The separator is "," and "#" marks a comment line.
    ASSERT_TRUE(csv.load("map.csv", ",", "#"));
    EXPECT_EQ(cells(csv), GetParam().rows);
}

// Each case is named by its name field. A "#" counts as a comment only at the start of a line,
// even after a byte-order mark, and blank lines give no row. A quoted cell may hold separators,
// doubled quotes and line breaks. Short rows are padded with empty cells to the longest, so "5"
// becomes four cells.
INSTANTIATE_TEST_SUITE_P(
    Files, CsvLoadTest,
    testing::Values(
        LoadCase{"Plain", "0,100,200\n0,1.4,2\n", {{"0", "100", "200"}, {"0", "1.4", "2"}}},
        LoadCase{"NoFinalLineEnd", "0,100\n0,1.4", {{"0", "100"}, {"0", "1.4"}}},
        LoadCase{"Crlf", "0,100\r\n0,1.4\r\n", {{"0", "100"}, {"0", "1.4"}}},
        LoadCase{"CrlfBlankLinesAndQuotedLastCell", "\r\n\r\n1,\"a\"\r\n\r\n2,3\r\n", {{"1", "a"}, {"2", "3"}}},
        LoadCase{"LoneCr", "1,2\r3,4", {{"1", "2"}, {"3", "4"}}},
        LoadCase{"CommentsAndEmptyLinesAnywhere", "# raw\n\n0,1\n\n#x,y\n2,3\n#end", {{"0", "1"}, {"2", "3"}}},
        LoadCase{"HashInsideALineIsText", "1,#2\n", {{"1", "#2"}}},
        LoadCase{"QuotedSeparatorAndDoubledQuotes", "\"a,b\",\"say \"\"hi\"\"\",c\n",
                 {{"a,b", "say \"hi\"", "c"}}},
        LoadCase{"EmptyQuotedCell", "\"\",x\n", {{"", "x"}}},
        LoadCase{"QuotedLineBreakStaysInTheCell", "\"one\ntwo\",x\n# not a row\n", {{"one\ntwo", "x"}}},
        LoadCase{"QuoteInsideUnquotedCellIsText", "5'6\",x\n", {{"5'6\"", "x"}}},
        LoadCase{"TrailingSeparatorGivesEmptyCell", "1,2,\n", {{"1", "2", ""}}},
        LoadCase{"RowsPaddedToTheLongest", "1,2\n1,2,3,4\n5\n", {{"1", "2", "", ""}, {"1", "2", "3", "4"}, {"5", "", "", ""}}},
        LoadCase{"ByteOrderMarkBeforeAComment", "\xEF\xBB\xBF# made on Windows\r\n0,1\r\n", {{"0", "1"}}},
        LoadCase{"EmptyFile", "", {}},
        LoadCase{"OnlyCommentsAndBlankLines", "#a\n\n#b\n", {}}),
    [](const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(CsvFixture, TypedCellsAndCellsOutsideTheTable) {
    write("map.csv", "0,100,abc\n0,1.4,-2\n");
    ofxCsv csv;
    ASSERT_TRUE(csv.load("map.csv"));
    ASSERT_EQ(csv.getNumRows(), 2u);
    EXPECT_EQ(csv.getNumCols(0), 3u);
    EXPECT_FLOAT_EQ(csv[1].getFloat(1), 1.4f);
    EXPECT_EQ(csv[1].getInt(2), -2);
    // "abc" is not a number, so getInt gives 0. Column 7 of a three-column row gives "" and 0, and
    // row 5 of two has no columns and an empty row.
    EXPECT_EQ(csv[0].getInt(2), 0);
    EXPECT_EQ(csv[0].getString(7), "");
    EXPECT_EQ(csv[0].getFloat(7), 0.0f);
    EXPECT_EQ(csv.getNumCols(5), 0u);
    EXPECT_TRUE(csv.getRow(5).empty());
}

TEST_F(CsvFixture, LoadFailsForMissingFileAndFolderAndLogsThePath) {
    write("old.csv", "1,2\n");
    fs::create_directory(fs::path(dir_) / "x.csv");
    ofxCsv csv;
    ASSERT_TRUE(csv.load("old.csv"));

    // A failed load after a good one leaves no rows behind and logs the missing name.
    EXPECT_FALSE(csv.load("gone.csv"));
    EXPECT_EQ(csv.getNumRows(), 0u);  // nothing of the earlier file is left
    EXPECT_TRUE(loggedErrorNaming("gone.csv"));

    // A folder with the file's name also fails to load, the same as a missing file.
    EXPECT_FALSE(csv.load("x.csv"));
    EXPECT_EQ(csv.getNumRows(), 0u);
    EXPECT_TRUE(loggedErrorNaming("x.csv"));
}

TEST_F(CsvFixture, SavesFloatRowsUnquotedWithSixSignificantDigits) {
    ofxCsv csv;
    ofxCsvRow raw;
    ofxCsvRow lens;
    // Covers zero, a whole number, one too large for six digits and one too small for fixed
    // notation.
    for (float v : {0.0f, 1200.0f, 1234567.0f, 0.00005f}) {
        raw.addFloat(v);
    }
    for (float v : {0.0f, 1.4f, 154.94f, 167.64f}) {
        lens.addFloat(v);
    }
    csv.addRow(raw);
    csv.addRow(lens);
    ASSERT_FALSE(fs::exists(fs::path(dir_) / "lensmaps"));  // save creates the folder
    ASSERT_TRUE(csv.save("lensmaps/Zoom.csv"));
    // Six significant digits: 1234567 becomes "1.23457e+06", 0.00005 becomes "5e-05" and 1200
    // stays "1200", with no quotes around any cell.
    EXPECT_EQ(read("lensmaps/Zoom.csv"), "0,1200,1.23457e+06,5e-05\n0,1.4,154.94,167.64\n");

    ofxCsv back;
    ASSERT_TRUE(back.load("lensmaps/Zoom.csv"));
    // Reading the file back gives the same cell texts that addFloat stored, so the written text
    // and the held text agree.
    EXPECT_EQ(cells(back), cells(csv));
}

TEST_F(CsvFixture, SaveReplacesAnExistingFileWhole) {
    // The old file has more rows and longer rows than the new table, so any leftover text would
    // show after "0,500\n".
    write("m.csv", "9,9,9,9,9,9,9,9\n9,9,9,9,9,9,9,9\n9\n");
    ofxCsv csv;
    ofxCsvRow row;
    row.addFloat(0.0f);
    row.addFloat(500.0f);
    csv.addRow(row);
    ASSERT_TRUE(csv.save("m.csv"));
    EXPECT_EQ(read("m.csv"), "0,500\n");
}

TEST_F(CsvFixture, SaveIntoAFolderFailsAndLogsThePath) {
    // A folder stands where the file would go, so save cannot write it; the checks below show the
    // failure is logged and the folder is left in place.
    fs::create_directories(fs::path(dir_) / "lensmaps" / "busy.csv");
    ofxCsv csv;
    ofxCsvRow row;
    row.addFloat(1.0f);
    csv.addRow(row);
    EXPECT_FALSE(csv.save("lensmaps/busy.csv"));
    EXPECT_TRUE(loggedErrorNaming("busy.csv"));
    EXPECT_TRUE(fs::is_directory(fs::path(dir_) / "lensmaps" / "busy.csv"));
}

}  // namespace
