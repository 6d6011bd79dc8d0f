/*
 * Tests three parts of the ImGui manager: the combo pick helper, the text field fitting and
 * headless frames. pickComboItem is checked to hold a picked position inside the parameter's
 * min..max range, to store it in the parameter, and to notify listeners and log on every pick,
 * including a pick equal to the current value. fitToCapacity is checked to stay below the capacity
 * without splitting a multi-byte UTF-8 character. The headless test runs whole begin/end frames
 * without a window, then checks the draw data and fonts, and checks that no imgui.ini appears in
 * the current directory.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "LogCapture.h"
#include "../support/TempDataFolder.h"
#include "ofxSurfingImGui.h"

TEST(SurfingImGuiComboTest, APickIsHeldToTheParameterRange) {
    // Each case gives the range, the position picked and the value that is both returned and
    // stored. Picks above max come down to max, and picks below min go up to min; for example,
    // range 1..1000 with pick 0 gives 1.
    struct Case {
        int min;
        int max;
        int picked;
        int expected;
    };
    // The adapter choice is 0..3 while the list may hold more addresses.
    const std::vector<Case> cases = {
        {0, 3, 2, 2}, {0, 3, 3, 3}, {0, 3, 5, 3}, {0, 3, 40, 3},
        {1, 1000, 0, 1}, {2, 2, 0, 2}, {2, 2, 9, 2},
    };
    for (const Case& c : cases) {
        ofParameter<int> index;
        index.set("Adapter", 0, c.min, c.max);
        EXPECT_EQ(ofxSurfing_ImGui_Manager::pickComboItem(index, c.picked), c.expected)
            << c.min << ".." << c.max << " pick " << c.picked;
        EXPECT_EQ(index.get(), c.expected);
    }
    // The kit's default range takes every position as it is.
    ofParameter<int> unbounded;
    // Only the name is set, so the range stays at the parameter's default.
    unbounded.setName("Map##mapk12");
    EXPECT_EQ(ofxSurfing_ImGui_Manager::pickComboItem(unbounded, 17), 17);
}

TEST(SurfingImGuiComboTest, EveryPickNotifiesAndLogsWithTheWholeName) {
    LogCapture log;
    ofParameter<int> mapIndex;
    mapIndex.set("Map##mapk512", 1, 0, 10);
    int notified = 0;
    // The listener sees the value that is already stored, so each call reports 1 here. The token
    // must stay alive for the listener to stay registered.
    auto token = mapIndex.newListener([&](int& value) {
        ++notified;
        EXPECT_EQ(value, 1);
    });

    // Picking the current item again still runs the listeners and logs again.
    ofxSurfing_ImGui_Manager::pickComboItem(mapIndex, 1);
    ofxSurfing_ImGui_Manager::pickComboItem(mapIndex, 1);
    EXPECT_EQ(notified, 2);
    // Two identical lines show that repeated picks are not merged. The message carries the whole
    // name, including the part after ##.
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[notice ] ofxSurfing_ImGui_Manager::AddCombo: Combo: Map##mapk512 1");
    EXPECT_EQ(lines[1], lines[0]);
}

TEST(SurfingImGuiTextFieldTest, LongTextsAreCutAtACharacterBoundary) {
    // The capacity counts the terminator, so the fitted text must be strictly shorter than it, as
    // the EXPECT_LT below checks.
    const std::size_t capacity = ofxImGuiSurfing::kTextFieldCapacity;  // 254 bytes + terminator
    const std::string e2 = "\xC3\xA9";          // 2-byte character
    const std::string e3 = "\xE2\x82\xAC";      // 3-byte character
    const std::string e4 = "\xF0\x9F\x8E\xA5";  // 4-byte character
    auto repeat = [](const std::string& piece, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += piece;
        return out;
    };
    struct Case {
        std::string text;
        std::string expected;
    };
    // Traced 3-byte case: 100 three-byte characters make 300 bytes. 84 of them make 252 bytes, and
    // an 85th would make 255, which is not below the capacity. Likewise 252 + 4 = 256 drops the
    // whole 4-byte character, while 250 + 4 = 254 keeps it and drops the following y.
    const std::vector<Case> cases = {
        {"", ""},
        {"Camera A", "Camera A"},
        {std::string(254, 'x'), std::string(254, 'x')},
        {std::string(255, 'x'), std::string(254, 'x')},
        {std::string(1000, 'x'), std::string(254, 'x')},
        {repeat(e2, 200), repeat(e2, 127)},                      // 254 bytes exactly
        {"x" + repeat(e2, 200), "x" + repeat(e2, 126)},          // 253: the 127th would cross
        {repeat(e3, 100), repeat(e3, 84)},                       // 252
        {std::string(252, 'x') + e4, std::string(252, 'x')},
        {std::string(250, 'x') + e4 + "y", std::string(250, 'x') + e4},
    };
    for (const Case& c : cases) {
        const std::string fitted = ofxImGuiSurfing::fitToCapacity(c.text, capacity);
        EXPECT_LT(fitted.size(), capacity);
        EXPECT_EQ(fitted, c.expected) << "input of " << c.text.size() << " bytes";
    }
    // Capacity 1 leaves room for only the terminator and capacity 0 for nothing, so both give an
    // empty string.
    EXPECT_EQ(ofxImGuiSurfing::fitToCapacity("abc", 1), "");
    EXPECT_EQ(ofxImGuiSurfing::fitToCapacity("abc", 0), "");
}

TEST(SurfingImGuiHeadlessTest, FramesWithoutAWindowEndInDrawDataAndWriteNoLayoutFile) {
    TempDataFolder data("surfing-headless");
    std::error_code ec;
    // The font may be absent on the machine. The copy error is caught in ec, and the font checks
    // below follow haveFont instead of failing.
    std::filesystem::copy_file("/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf",
                               data.path() / "Roboto-Regular.ttf", ec);
    const bool haveFont = !ec;
    // Whether imgui.ini exists is recorded first, so the check after the scope holds whatever
    // state the directory was in.
    const std::filesystem::path iniFile = std::filesystem::current_path() / "imgui.ini";
    const bool iniBefore = std::filesystem::exists(iniFile);
    {
        ofxSurfing_ImGui_Manager gui;
        gui.setupHeadless(800, 600);
        ASSERT_TRUE(gui.isSetup());
        EXPECT_TRUE(gui.isHeadless());
        // pushFont succeeds only when the file is in the data folder, as the missing.ttf call
        // shows.
        EXPECT_EQ(gui.pushFont("Roboto-Regular.ttf", 18), haveFont);
        EXPECT_FALSE(gui.pushFont("missing.ttf", 18));
        EXPECT_EQ(gui.setDefaultFontIndex(0), haveFont);

        bool open = true;
        // Several full frames run, so the draw data comes from a completed frame. Each frame pairs
        // begin with end and one beginWindow with one endWindow.
        for (int frame = 0; frame < 3; ++frame) {
            gui.begin();
            ASSERT_TRUE(gui.beginWindow("Window", &open));
            ImGui::TextUnformatted("text");
            gui.endWindow();
            gui.endWindow();  // a second end has nothing to end
            gui.end();
        }
        const ImDrawData* drawn = ImGui::GetDrawData();
        ASSERT_NE(drawn, nullptr);
        EXPECT_GT(drawn->CmdListsCount, 0);
        EXPECT_EQ(drawn->DisplaySize.x, 800.0f);
        // 13 is the size of ImGui's built-in default font, used when Roboto could not be loaded;
        // with Roboto as default font index 0 the size is 18.
        EXPECT_EQ(ImGui::GetFontSize(), haveFont ? 18.0f : 13.0f);
        EXPECT_TRUE(ImGui::GetIO().Fonts->IsBuilt());
    }
    // The manager is destroyed at the end of the scope above, so any write on shutdown has already
    // happened by this check.
    EXPECT_EQ(std::filesystem::exists(iniFile), iniBefore);
}
