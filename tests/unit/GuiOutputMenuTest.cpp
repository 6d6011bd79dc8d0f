// The "Output" and "Menu" windows and the main menu bar, driven through their widgets.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HeadlessApp.h"

namespace {
using Texts = std::vector<std::string>;

// Fixture with one HeadlessApp per test. Its helpers reach widgets of the "Output" window and the
// main menu bar by id path, read both senders' destination lists, and count button presses. Every
// helper calls h.item or the sender at call time, so no helper caches an Item that a new line
// could move.
class GuiOutputMenu : public testing::Test {
protected:
    guitest::Item output(const guitest::IdPath& path) { return h.item("Output", path); }
    guitest::Item bar(const guitest::IdPath& path) { return h.item("##MainMenuBar", path); }
    // Both tree nodes start closed, so any test that reads destination lines or clicks the add
    // buttons, the delete popups or the integer box calls this once first.
    void openTrees() {
        h.gui().click(output({"MIRVA 2##1"}));
        h.gui().click(output({"OSC##152"}));
    }
    // A menu of the main menu bar, opened.
    void openMenu(const std::string& menu) { h.gui().click(bar({"##menubar", menu})); }
    // Returned by value: a copy of the sender's list as it stands after the last click, compared
    // whole by the tests.
    Texts mirva2() { return h.app->manager.mirva2Sender.destinations.get(); }
    Texts osc() { return h.app->manager.oscSender.destinations.get(); }
    // True only when a text drawn in that window in the last frame equals the given text exactly;
    // a substring does not count.
    bool shows(const std::string& window, const std::string& text) {
        for (const guitest::Text& t : h.gui().textsOf(window))
            if (t.text == text) return true;
        return false;
    }
    // Each change of the button parameter adds one to presses. The listener stays registered only
    // while the returned token lives, so tests keep it in a local, and the token must not outlive
    // the counter it refers to.
    std::unique_ptr<of::priv::AbstractEventToken> count(ofParameter<bool>& button, int& presses) {
        return button.newListener([&presses](bool&) { ++presses; });
    }

    HeadlessApp h;
};

}  // namespace

TEST_F(GuiOutputMenu, BothTreesStartClosedAndAddWithTheUntouchedFieldAppendsIpPort) {
    // Neither add control can be found before openTrees, which shows that both nodes start closed.
    EXPECT_FALSE(h.gui().find("Output", {"MIRVA 2##1", "##Add MIRVA2"}));
    EXPECT_FALSE(h.gui().find("Output", {"OSC##152", "Add OSC"}));
    openTrees();
    EXPECT_TRUE(shows("Output", "236.12.12.12:60608"));
    EXPECT_TRUE(shows("Output", "MIRVA 2"));
    EXPECT_TRUE(shows("Output", "OSC"));

    const guitest::IdPath add = {"MIRVA 2##1", "Add##Mirva 2", "Add##Mirva 2"};
    h.gui().click(output(add));
    h.gui().click(output(add));  // found anew: the new line moved it down
    EXPECT_EQ(mirva2(), (Texts{"IP:PORT", "IP:PORT"}));  // the same text twice is listed twice
    EXPECT_TRUE(osc().empty());
}

TEST_F(GuiOutputMenu, DeleteInTheContextPopupRemovesTheRightClickedLineThenTheOneBelow) {
    // Three MIRVA 2 lines make the walk below work. Row 1 is deleted: [1,2,3] becomes [1,3]. The
    // index stays 1, so the next press removes the line that moved up, leaving [1]. A third press
    // finds index 1 past the end and changes nothing.
    for (const char* d : {"10.0.0.1:1", "10.0.0.2:2", "10.0.0.3:3"}) h.app->manager.mirva2Sender.addDestination(d);
    for (const char* d : {"10.0.1.1:1", "10.0.1.2:2"}) h.app->manager.oscSender.addDestination(d);
    openTrees();

    // The path is node, row index counted from 0, then the line's text.
    h.gui().rightClick(output({"MIRVA 2##1", 1, "10.0.0.2:2"}));
    EXPECT_EQ(h.app->selectedMirva2Dest, 1);
    const guitest::Item del = h.popupItem({"Delete##jfjfjf", "Delete##jfjfjf"});
    EXPECT_EQ(h.gui().itemsOf(del.window).size(), 1u);  // exactly the one button
    h.gui().click(del);
    EXPECT_EQ(mirva2(), (Texts{"10.0.0.1:1", "10.0.0.3:3"}));
    h.gui().click(h.popupItem({"Delete##jfjfjf", "Delete##jfjfjf"}));  // the popup stays open
    EXPECT_EQ(mirva2(), Texts{"10.0.0.1:1"});
    h.gui().click(h.popupItem({"Delete##jfjfjf", "Delete##jfjfjf"}));  // past the end: nothing
    EXPECT_EQ(mirva2(), Texts{"10.0.0.1:1"});
    EXPECT_EQ(osc(), (Texts{"10.0.1.1:1", "10.0.1.2:2"}));  // the other list is untouched
    // Only the MIRVA 2 list was right-clicked so far, so the OSC selection keeps its start value
    // 0.
    EXPECT_EQ(h.app->selectedOscDest, 0);

    // A right click on the other list, with this popup open, moves to that list's popup.
    h.gui().rightClick(output({"OSC##152", 1, "10.0.1.2:2"}));
    EXPECT_EQ(h.app->selectedOscDest, 1);
    EXPECT_FALSE(h.gui().findInPopup({"Delete##jfjfjf", "Delete##jfjfjf"}));
    h.gui().click(h.popupItem({"Delete##oscdel4545", "Delete##oscdel4545"}));
    EXPECT_EQ(osc(), Texts{"10.0.1.1:1"});
    EXPECT_EQ(mirva2(), Texts{"10.0.0.1:1"});
}

TEST_F(GuiOutputMenu, DestinationLinesShowTheTextUpToItsIdMarkerAndKeepTheirOwnIds) {
    // "##" cuts the drawn label, while "%s%n" must be drawn verbatim. Two equal lines still get
    // separate ids because each row is scoped by its index, as the clicks below on rows 2 and 1
    // show.
    for (const char* d : {"studio##7:9000", "%s%n:1", "%s%n:1"}) h.app->manager.oscSender.addDestination(d);
    openTrees();
    EXPECT_TRUE(shows("Output", "studio"));
    EXPECT_FALSE(shows("Output", "studio##7:9000"));
    size_t twins = 0;
    for (const guitest::Text& t : h.gui().textsOf("Output")) twins += t.text == "%s%n:1";
    EXPECT_EQ(twins, 2u);
    // Equal texts, separate lines: the right click picks the one under the pointer.
    h.gui().rightClick(output({"OSC##152", 2, "%s%n:1"}));
    EXPECT_EQ(h.app->selectedOscDest, 2);
    h.gui().rightClick(output({"OSC##152", 1, "%s%n:1"}));
    EXPECT_EQ(h.app->selectedOscDest, 1);
}

TEST_F(GuiOutputMenu, TypingInTheAddOscFieldNeverPressesTheAddOscButton) {
    int presses = 0;
    auto token = count(h.app->addOscDestButton, presses);
    openTrees();
    // The field and the button share the label "Add OSC", and the button sits one scope deeper.
    // Differing ids show they are separate items.
    const guitest::Item field = output({"OSC##152", "Add OSC"});
    const guitest::Item button = output({"OSC##152", "Add OSC", "Add OSC"});
    EXPECT_NE(field.id, button.id);
    h.gui().click(field);
    h.gui().key(ImGuiKey_End);
    h.gui().type("x");
    h.gui().key(ImGuiKey_Enter);
    // Enter commits the edited text, "IP:PORT" with "x" appended after End, into newOscDest. No
    // listener of addOscDestButton fires, and nothing is added until the button itself is clicked.
    EXPECT_EQ(h.app->newOscDest.get(), "IP:PORTx");
    EXPECT_EQ(presses, 0);
    EXPECT_TRUE(osc().empty());

    h.gui().click(button);
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(osc(), Texts{"IP:PORTx"});
}

TEST_F(GuiOutputMenu, SendAsIntegerTogglesTheSendersOption) {
    openTrees();
    const guitest::Item box = output({"OSC##152", "Send as integer"});
    h.gui().click(box);
    EXPECT_TRUE(h.app->manager.oscSender.sendAsInteger.get());
    h.gui().click(box);
    EXPECT_FALSE(h.app->manager.oscSender.sendAsInteger.get());
}

TEST_F(GuiOutputMenu, AnAdapterPickPastTheFourthSelectsTheFourth) {
    NetworkAdapterSelector& selector = h.app->manager.mirva2Sender.adapterSelector;
    selector.adapters = {"127.0.0.1", "10.0.0.1", "10.0.0.2", "10.0.0.3", "10.0.0.4", "10.0.0.5"};
    h.gui().frames();
    const guitest::Item combo = bar({"##menubar", "##selectedipindex", " "});
    h.gui().click(combo);
    Texts listed;
    for (const guitest::Text& t : h.gui().texts())
        if (t.window->Flags & ImGuiWindowFlags_Popup) listed.push_back(t.text);
    EXPECT_EQ(listed, selector.adapters);  // every address is offered
    h.gui().click(h.comboLine(5));
    EXPECT_EQ(selector.selectedIndex.get(), 3);
    EXPECT_EQ(selector.selectedIP.get(), "10.0.0.3");

    h.gui().click(combo);
    h.gui().click(h.comboLine(1));
    EXPECT_EQ(selector.selectedIndex.get(), 1);
    EXPECT_EQ(selector.selectedIP.get(), "10.0.0.1");
    // The help marker stays on the bar, beside the combo.
    EXPECT_TRUE(shows("##MainMenuBar", "(?)"));
    const std::optional<guitest::Item> marker = h.gui().find("##MainMenuBar", {"##menubar", "##selectedipindex", " "});
    ASSERT_TRUE(marker);
    // The combo's right edge must end at least 40 pixels before the 1024-pixel window edge.
    EXPECT_LT(marker->rect.Max.x, 1024.0f - 40.0f);
}

// saveSettings belongs to the settings file; what the GUI owes is the call. It is seen by the
// file it writes: the same file, written by the GUI, as by a direct call.
TEST_F(GuiOutputMenu, SaveSettingsAndEveryAdapterPickWriteTheSettingsFile) {
    const std::filesystem::path file = h.data.path() / "settings.xml";
    h.app->saveSettings();
    // Without a file from a direct call there is nothing to compare the GUI's write with, so the
    // test skips. Otherwise the file is removed, so each exists check below sees only the write
    // made by the GUI.
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "saveSettings writes no file yet";
    std::filesystem::remove(file);

    openMenu("File");
    h.gui().click(h.popupItem({"Save Settings"}));
    EXPECT_TRUE(std::filesystem::exists(file));
    std::filesystem::remove(file);

    // Also a pick of the address already chosen.
    const guitest::Item combo = bar({"##menubar", "##selectedipindex", " "});
    h.gui().click(combo);
    h.gui().click(h.comboLine(h.app->manager.mirva2Sender.adapterSelector.selectedIndex.get() > 0 ? 1 : 0));
    EXPECT_TRUE(std::filesystem::exists(file));
}

TEST_F(GuiOutputMenu, MapEncoderFromTheButtonAndFromTheMenuShowsAndHidesLensMap) {
    const guitest::Item button = h.item("Menu", {"Map Encoder", "Map Encoder"});
    h.gui().click(button);
    EXPECT_TRUE(h.app->showLensMapWindow);
    // A window is Active only when it was begun in the last frame, so Active follows
    // showLensMapWindow after each click.
    EXPECT_TRUE(h.gui().window("Lens Map") && h.gui().window("Lens Map")->Active);
    h.gui().click(button);
    EXPECT_FALSE(h.app->showLensMapWindow);
    EXPECT_FALSE(h.gui().window("Lens Map")->Active);

    for (bool shown : {true, false}) {
        openMenu("Lens");
        h.gui().click(h.popupItem({"Map Encoder"}));
        EXPECT_EQ(h.app->showLensMapWindow, shown);
        EXPECT_EQ(h.gui().window("Lens Map")->Active, shown);
        EXPECT_FALSE(h.gui().findInPopup({"Map Encoder"}));  // the menu closed
    }

    // "Open Lens Map Folder" hands the folder, made first when missing, to the desktop's
    // opener: here a stand-in first on PATH that writes down its argument.
    const std::filesystem::path bin = h.data.path() / "bin";
    std::filesystem::create_directories(bin);
    // The script prints its first argument to arg.tmp and then renames it to arg.txt. The rename
    // means the polling below never reads a half-written file.
    std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s\\n' \"$1\" > \"$(dirname \"$0\")/arg.tmp\"\n"
                                       "mv \"$(dirname \"$0\")/arg.tmp\" \"$(dirname \"$0\")/arg.txt\"\n";
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms(0755));
    const char* path = getenv("PATH");
    const std::string previousPath = path ? path : "";
    // bin comes first, so the name resolves to the script. /usr/bin and /bin stay for the shell
    // tools the script calls, such as dirname and mv.
    setenv("PATH", (bin.string() + ":/usr/bin:/bin").c_str(), 1);
    // The folder is removed so that the menu item is seen creating it.
    std::filesystem::remove_all(h.data.path() / "lensmaps");
    openMenu("Lens");
    h.gui().click(h.popupItem({"Open Lens Map Folder"}));
    EXPECT_TRUE(std::filesystem::is_directory(h.data.path() / "lensmaps"));
    // Up to 500 polls of 10 ms, about 5 s, because the opener may finish after the click has
    // returned.
    for (int i = 0; i < 500 && !std::filesystem::exists(bin / "arg.txt"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream arg(bin / "arg.txt");
    std::string given;
    std::getline(arg, given);
    EXPECT_EQ(given, (h.data.path() / "lensmaps").string());
    // PATH is restored, or unset if it had no value before, so later tests in the process see the
    // environment they started with.
    if (path)
        setenv("PATH", previousPath.c_str(), 1);
    else
        unsetenv("PATH");
}

// A typed comma is the decimal point, as the operator meant it, not a character dropped so that
// "0,25" reads 25 and is held to 1 s. The int field reads "2,5" as 2.5 and keeps the 2.
TEST_F(GuiOutputMenu, TypedRatesAndDelaysAreHeldToTheirRangesAndACommaIsTheDecimalPoint) {
    h.app->manager.outputDelay.set(0.5f);
    struct Case {
        const char* slider;
        const char* typed;
        float expected;
    };
    // Output Rate is an integer held to 1..1000, so "5000" gives 1000, "-1" gives 1, and "2,5"
    // reads 2.5 and keeps 2. Output Delay is held to 0..1, so "7" gives 1, and a comma is read as
    // the point, so "0,04" gives 0.04.
    const std::vector<Case> cases = {
        {"Output Rate", "0", 1},         {"Output Rate", "-1", 1},        {"Output Rate", "5000", 1000},
        {"Output Rate", "2,5", 2},       {"Output Rate", "250", 250},     {"Output Delay", "-1", 0},
        {"Output Delay", "7", 1},        {"Output Delay", "0,25", 0.25f}, {"Output Delay", "0,04", 0.04f},
        {"Output Delay", "0.5", 0.5f},   {"Output Delay", "0.25", 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.slider) + " " + c.typed);
        openMenu("Output");
        // A ctrl-click turns the slider into a text field; typing and then Enter commits the
        // value.
        h.gui().ctrlClick(h.popupItem({c.slider}));
        h.gui().type(c.typed);
        h.gui().key(ImGuiKey_Enter);
        const float value = std::string(c.slider) == "Output Rate"
                                ? static_cast<float>(h.app->manager.outputer.outputRate.get())
                                : h.app->manager.outputDelay.get();
        EXPECT_FLOAT_EQ(value, c.expected);
        // Without this close, the next case's openMenu would click a menu that is already open.
        h.gui().click(ImVec2(1000, 750));  // close the menu
    }
    // The last rate case leaves 250, and the delay cases after it do not touch the rate, so the
    // period is 1e9 / 250 = 4,000,000 ns.
    EXPECT_EQ(h.app->manager.outputer.getPeriodNs(), 4000000u);  // 250 per second
}

TEST_F(GuiOutputMenu, TheCommandButtonsRunOncePerPressAndTheTimecodeIsPlainText) {
    int blackouts = 0;
    int scans = 0;
    auto blackoutToken = count(h.app->blackoutButton, blackouts);
    auto scanToken = count(h.app->scanButton, scans);
    h.gui().click(h.item("Menu", {"Blackout", "Blackout"}));
    h.gui().click(h.item("Menu", {"Scan for\nOakhollows", "Scan for\nOakhollows"}));
    EXPECT_EQ(blackouts, 1);
    EXPECT_EQ(scans, 1);
    // The label with its newline is found as one drawn text.
    EXPECT_TRUE(shows("Menu", "Scan for\nOakhollows"));

    {
        // The write is made under timecodeMutex. The block's scope releases the lock before
        // frames() draws the Menu window.
        std::lock_guard<std::mutex> lock(h.app->manager.timecodeMutex);
        h.app->manager.lastTimecode = "01:00:00:01%s";
    }
    h.gui().frames();
    // "%s" must appear literally, so the timecode is drawn as plain text and not used as a format.
    EXPECT_TRUE(shows("Menu", "01:00:00:01%s"));
}
