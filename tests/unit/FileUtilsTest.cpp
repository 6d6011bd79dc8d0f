/*
 * Checks the data-folder file helpers against real files in a temporary folder. The DataFolder
 * fixture makes a fresh folder through TempDataFolder, and the tests expect ofToDataPath to
 * resolve relative names against it. touch writes a one-byte file at a path relative to that
 * folder, making its parent folders first. The tests cover path resolution, listing order and
 * filtering, the error log for folders that cannot be listed, path splitting, and replacing a
 * file's content in place. Tests without the fixture see the default data folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "../support/TempDataFolder.h"
#include "ofFileUtils.h"

namespace fs = std::filesystem;

namespace {
class DataFolder : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(data.ok()); }
    void touch(const std::string& rel) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << "x";
    }
    // Declared before root, so root is taken from a folder that already exists.
    TempDataFolder data{"kitdata"};
    const fs::path root = data.path();
};
}  // namespace

TEST_F(DataFolder, LeadingSeparatorStaysInsideDataFolder) {
    std::string r = root.string() + "/";
    EXPECT_EQ(ofToDataPath("settings.xml"), r + "settings.xml");
    // Any number of leading separators is dropped, and resolving an already resolved path returns
    // it unchanged.
    EXPECT_EQ(ofToDataPath("/lensmaps/x.csv"), r + "lensmaps/x.csv");
    EXPECT_EQ(ofToDataPath("//lensmaps/x.csv"), r + "lensmaps/x.csv");
    EXPECT_EQ(ofToDataPath(ofToDataPath("lensmaps/x.csv")), r + "lensmaps/x.csv");
}

TEST(DataPath, DefaultIsDataBesideExecutable) {
    EXPECT_EQ(ofToDataPath("a.txt"), ofFilePath::getCurrentExeDir() + "data/a.txt");
    EXPECT_EQ(ofFilePath::getCurrentExeDir().back(), '/');
}

TEST_F(DataFolder, DirectoryListsInByteOrderWithExtensionFilterAnyCase) {
    for (const char* n : {"b.csv", "B.CSV", "a.Csv", "_x.csv", "notes.txt", "Zeta.csv", "csv"}) touch(std::string("maps/") + n);
    ofDirectory dir;
    dir.allowExt("csv");
    // Of the seven files, notes.txt and the bare csv have no csv extension, so five remain; the
    // match ignores case.
    ASSERT_EQ(dir.listDir("maps"), 5u);
    std::vector<std::string> names;
    for (size_t i = 0; i < dir.size(); ++i) names.push_back(dir.getName(i));
    // Byte order puts upper case before the underscore before lower case: B (0x42), Z (0x5A), _
    // (0x5F), a (0x61).
    EXPECT_EQ(names, (std::vector<std::string>{"B.CSV", "Zeta.csv", "_x.csv", "a.Csv", "b.csv"}));
    // The path stays relative to the data folder, and ofFile resolves it there again.
    EXPECT_EQ(dir.getPath(0), "maps/B.CSV");
    EXPECT_TRUE(ofFile(dir.getPath(0)).isFile());
    // Index 3 is a.Csv, and its extension keeps its case.
    EXPECT_EQ(dir.getFile(3).getExtension(), "Csv");
}

TEST_F(DataFolder, MissingDirectoryListsNothingAndSaysWhichFolder) {
    ofDirectory dir;
    {
        LogCapture log;
        EXPECT_EQ(dir.listDir("nowhere"), 0u);
        // The line names the absolute folder and the system's text for the failure.
        const std::string line = "[ error ] ofDirectory: listDir(): cannot list \"" + (root / "nowhere").string() +
                                 "\": No such file or directory";
        EXPECT_EQ(log.lines(), std::vector<std::string>{line});

        // A file where the folder should be is refused the same way.
        touch("plain");
        EXPECT_EQ(dir.listDir("plain"), 0u);
        ASSERT_EQ(log.lines().size(), 2u);
        EXPECT_NE(log.lines()[1].find((root / "plain").string()), std::string::npos);

        // A folder that is there says nothing.
        fs::create_directories(root / "empty");
        EXPECT_EQ(dir.listDir("empty"), 0u);
        EXPECT_EQ(log.lines().size(), 2u);
    }
    EXPECT_FALSE(ofDirectory::doesDirectoryExist("nowhere"));
    EXPECT_TRUE(ofDirectory::createDirectory("made"));
    EXPECT_TRUE(ofDirectory::doesDirectoryExist("made"));
}

TEST(FilePath, Pieces) {
    EXPECT_EQ(ofFilePath::getFileName("lensmaps/zoom.csv"), "zoom.csv");
    EXPECT_EQ(ofFilePath::getBaseName("lensmaps/zoom.csv"), "zoom");
    EXPECT_EQ(ofFilePath::getFileExt("lensmaps/zoom.CSV"), "CSV");
    // A leading dot still marks an extension, and only the last dot of the file name counts, so a
    // dot in a folder name gives none.
    EXPECT_EQ(ofFilePath::getFileExt("lensmaps/.csv"), "csv");
    EXPECT_EQ(ofFilePath::getFileExt("lensmaps/a.csv.tmp-12-0"), "tmp-12-0");
    EXPECT_EQ(ofFilePath::getFileExt("maps.d/zoom"), "");
    EXPECT_EQ(ofFilePath::getFileExt(".."), "");
    // The parts are joined with a single separator.
    EXPECT_EQ(ofFilePath::join("lensmaps/", "/zoom.csv"), "lensmaps/zoom.csv");
}

// The replacement is written under a short name of its own: a target whose name is as long as
// the file system allows is replaced like any other, keeps its mode, and nothing is left beside it.
TEST_F(DataFolder, ReplaceFileContentTakesTargetsUpToTheLongestFileName) {
    fs::create_directories(root / "maps");
    // 255 bytes is the longest name that common Linux file systems such as ext4 accept.
    for (size_t length : {size_t(1), size_t(200), size_t(255)}) {
        SCOPED_TRACE(length);
        const fs::path target = root / "maps" / std::string(length, 'n');
        std::ofstream(target) << "old";
        // Mode 0640 rather than a default one, so the check below shows that the mode is kept.
        fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        std::string reason;
        EXPECT_TRUE(ofReplaceFileContent(target.string(), "new\n", reason)) << reason;
        std::ifstream in(target);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new\n");
        EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(root / "maps")) left.push_back(entry.path().filename().string());
        // Only the target remains: no temporary file is left beside it.
        EXPECT_EQ(left, std::vector<std::string>{target.filename().string()});
        // Removed so that the next length starts from an empty folder and the listing check holds.
        fs::remove(target);
    }
}
