// The frame as a whole: which windows each frame draws, collapsing them, and where they
// first appear in the 1024 x 768 window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessApp.h"

namespace {
using Names = std::vector<std::string>;
const Names kAlways = {"Encoders", "Cameras", "Output", "Menu", "##MainMenuBar"};
const Names kWithLensMap = {"Encoders", "Lens Map", "Cameras", "Output", "Menu", "##MainMenuBar"};

ImRect rectOf(const ImGuiWindow* w) { return ImRect(w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y)); }
}  // namespace

TEST(GuiFrame, LensMapIsDrawnOnlyWhileSwitchedOnAndItsCloseBoxHidesIt) {
    HeadlessApp h;
    EXPECT_EQ(h.gui().windowsDrawn(), kAlways);

    h.app->showLensMapWindow = true;
    h.gui().frames();
    EXPECT_EQ(h.gui().windowsDrawn(), kWithLensMap);

    h.gui().click(h.item("Lens Map", {"#CLOSE"}));
    EXPECT_FALSE(h.app->showLensMapWindow);
    EXPECT_EQ(h.gui().windowsDrawn(), kAlways);

    // The other windows' close boxes change nothing: they stay.
    h.gui().click(h.item("Encoders", {"#CLOSE"}));
    EXPECT_EQ(h.gui().windowsDrawn(), kAlways);
}

TEST(GuiFrame, CollapsingEachWindowInTurnSkipsOnlyItsBody) {
    HeadlessApp h;
    h.addSource("Lens A");
    h.addCamera("A");
    h.app->showLensMapWindow = true;
    h.gui().frames();
    // A widget of each body, and the window it belongs to. Lens Map first: once Encoders has
    // been clicked it lies in front of Lens Map's title bar, where they overlap.
    const std::vector<std::pair<std::string, guitest::IdPath>> bodies = {
        {"Lens Map", {"Add Value", "Add Value"}},
        {"Encoders", {"Encoders", 0, "Status"}},  // the header row scopes each column
        {"Cameras", {"Add Camera", "Add Camera"}},
        {"Output", {"MIRVA 2##1"}},
        {"Menu", {"Blackout", "Blackout"}},
    };
    for (const auto& body : bodies) {
        SCOPED_TRACE(body.first);
        ASSERT_TRUE(h.gui().find(body.first, body.second));
        h.gui().click(h.item(body.first, {"#COLLAPSE"}));
        EXPECT_TRUE(h.gui().window(body.first)->Collapsed);
        EXPECT_FALSE(h.gui().find(body.first, body.second));
        for (const auto& other : bodies)
            if (other.first != body.first) {
                EXPECT_TRUE(h.gui().find(other.first, other.second)) << other.first;
            }
        // The main menu bar is part of the Menu window's body.
        const bool menuBar = h.gui().find("##MainMenuBar", {"##menubar", "File"}).has_value();
        EXPECT_EQ(menuBar, body.first != "Menu");

        h.gui().click(h.item(body.first, {"#COLLAPSE"}));
        EXPECT_FALSE(h.gui().window(body.first)->Collapsed);
        EXPECT_TRUE(h.gui().find(body.first, body.second));
    }
    EXPECT_EQ(h.gui().windowsDrawn(), kWithLensMap);
}

TEST(GuiFrame, AtTheFirstStartTheWindowsLieSideBySideBelowTheMenuBar) {
    HeadlessApp h(HeadlessApp::Font::Program);
    ASSERT_EQ(h.app->gui.getNumFonts(), 1);
    const ImGuiWindow* bar = h.gui().window("##MainMenuBar");
    ASSERT_NE(bar, nullptr);
    const ImRect screen(0, 0, 1024, 768);
    std::vector<std::pair<std::string, ImRect>> placed = {{"menu bar", rectOf(bar)}};
    for (const std::string name : {"Encoders", "Cameras", "Output", "Menu"}) {
        const ImGuiWindow* w = h.gui().window(name);
        ASSERT_NE(w, nullptr) << name;
        const ImRect r = rectOf(w);
        EXPECT_TRUE(screen.Contains(r)) << name;
        // Large enough to be used as they stand.
        EXPECT_GE(r.GetWidth(), 400.0f) << name;
        EXPECT_GE(r.GetHeight(), 120.0f) << name;
        for (const auto& other : placed) EXPECT_FALSE(r.Overlaps(other.second)) << name << " covers " << other.first;
        placed.emplace_back(name, r);
    }
    // The bottom-right corner stays free.
    for (const auto& p : placed) EXPECT_FALSE(p.second.Overlaps(ImRect(964, 708, 1024, 768))) << p.first;

    // Shown later, Lens Map opens inside the window, leaving the Menu, Output's title bar and
    // the Encoders' columns up to the raw values in view.
    h.app->showLensMapWindow = true;
    h.gui().frames(2);
    const ImRect lensMap = rectOf(h.gui().window("Lens Map"));
    EXPECT_TRUE(screen.Contains(lensMap));
    EXPECT_FALSE(lensMap.Overlaps(rectOf(h.gui().window("Menu"))));
    EXPECT_FALSE(lensMap.Overlaps(rectOf(bar)));
    EXPECT_FALSE(lensMap.Overlaps(h.gui().window("Output")->TitleBarRect()));
    for (const guitest::Text& t : h.gui().textsOf("Encoders"))
        if (t.text == "Map") {
            EXPECT_GT(lensMap.Min.x, t.position.x);
        }
    // Its widest line, the lens value field with its help marker and label, fits.
    const std::optional<guitest::Item> field = h.gui().find("Lens Map", {"Lens Unit Value"});
    ASSERT_TRUE(field);
    for (const guitest::Text& t : h.gui().textsOf("Lens Map"))
        if (t.text == "Lens Unit Value") {
            const float labelEnd = t.position.x + ImGui::CalcTextSize("Lens Unit Value").x;
            EXPECT_LT(labelEnd, h.gui().window("Lens Map")->InnerClipRect.Max.x);
        }
}
