// The "Lens Map" window, driven through its widgets: the map type and unit, the help per
// type, the editor's buttons and its table with the row popup. The editor's own actions
// belong to the editor; here the wiring from widget to action is shown.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HeadlessApp.h"

namespace {

class GuiLensMap : public testing::Test {
protected:
    GuiLensMap() {
        h.app->showLensMapWindow = true;
        h.gui().frames(2);
    }
    LensMapEditor& editor() { return h.app->lensMapEditor; }
    std::vector<std::string> shown(const std::string& window) {
        std::vector<std::string> out;
        for (const guitest::Text& t : h.gui().textsOf(window)) out.push_back(t.text);
        return out;
    }
    bool shows(const std::string& window, const std::string& text) {
        for (const std::string& s : shown(window))
            if (s == text) return true;
        return false;
    }
    // The maps of the folder as they are now, as saving a map reloads them.
    void reloadMaps() {
        testing::internal::CaptureStdout();
        h.app->manager.reloadLensMaps();
        testing::internal::GetCapturedStdout();
        h.gui().frames();
    }
    // Picks line `line` of source 1's map combo in the "Encoders" window.
    void pickMapOfSource1(int line) {
        const std::string mapLabel = h.source(1).mapIndex.getName();
        h.gui().click(h.item("Encoders", {"Encoders", 1, mapLabel, " "}));
        h.gui().click(h.comboLine(line));
    }
    // The tooltip of the help marker in front of the lens value field, empty without one.
    std::string help() {
        std::optional<guitest::Item> marker = h.gui().findBefore("Lens Map", {"Lens Unit Value"});
        if (!marker || marker->id != 0) return "";
        h.gui().moveTo(marker->centre());
        h.gui().frames();
        std::string text;
        for (const guitest::Text& t : h.gui().texts())
            if (t.window->Flags & ImGuiWindowFlags_Tooltip) text += t.text;
        h.gui().moveTo(ImVec2(-100, -100));
        h.gui().frames();
        return text;
    }
    void pickMapType(int type) {
        h.gui().click(h.item("Lens Map", {"Map Type#wow", " "}));
        h.gui().click(h.comboLine(type));
    }
    std::unique_ptr<of::priv::AbstractEventToken> count(ofParameter<bool>& button, std::vector<int>& selections) {
        return button.newListener([this, &selections](bool&) { selections.push_back(editor().selectedPoint); });
    }

    HeadlessApp h;
};

}  // namespace

TEST_F(GuiLensMap, TheUnitComboOnlyForFocusAndTheHelpOfEachType) {
    h.addSource("lens");
    editor().encoderToMap.set(1);
    h.gui().frames();
    EXPECT_TRUE(h.gui().find("Lens Map", {"Unit"}));
    EXPECT_EQ(help(), "Focus: 'feet.inches' or 'meters.cm'");
    h.gui().click(h.item("Lens Map", {"Unit"}));
    h.gui().click(h.comboLine(1));
    EXPECT_EQ(editor().unit.get(), 1);

    const std::vector<std::string> helps = {"", "Iris: '5.6'", "Zoom: '50'"};
    for (int type : {1, 2}) {
        pickMapType(type);
        EXPECT_EQ(editor().mapType.get(), type);
        EXPECT_FALSE(h.gui().find("Lens Map", {"Unit"})) << type;
        EXPECT_EQ(help(), helps[type]);
        EXPECT_EQ(editor().encoderToMap.get(), 1);  // the source stays
    }
    pickMapType(0);
    EXPECT_TRUE(h.gui().find("Lens Map", {"Unit"}));
    EXPECT_TRUE(shows("Lens Map", "Metric"));  // the unit chosen before

    // A type the window does not offer draws no marker.
    editor().mapType.set(3);
    h.gui().frames();
    EXPECT_EQ(help(), "");
    EXPECT_FALSE(shows("Lens Map", "(?)"));
}

TEST_F(GuiLensMap, TheSourceComboListsEverySourceAndAChoiceOutsideItShowsNothing) {
    h.addSource("first");
    h.addSource("A##B@10.0.0.9");
    editor().encoderToMap.set(99);
    h.gui().frames();
    EXPECT_FALSE(shows("Lens Map", "first"));
    h.gui().click(h.item("Lens Map", {"Encoder To Map##hththt", " "}));
    std::vector<std::string> listed;
    for (const guitest::Text& t : h.gui().texts())
        if (t.window->Flags & ImGuiWindowFlags_Popup) listed.push_back(t.text);
    EXPECT_EQ(listed, (std::vector<std::string>{"None", "first", "A##B@10.0.0.9"}));
    h.gui().click(h.comboLine(2));
    EXPECT_EQ(editor().encoderToMap.get(), 2);
    EXPECT_EQ(editor().mapType.get(), 0);  // the other combo keeps its choice
    EXPECT_TRUE(shows("Lens Map", "A##B@10.0.0.9"));
}

TEST_F(GuiLensMap, AddValueAndSaveMapRunTheEditorOncePerPress) {
    std::vector<int> adds, saves;
    auto addToken = count(h.app->addValueButton, adds);
    auto saveToken = count(h.app->saveMapButton, saves);
    const guitest::Item add = h.item("Lens Map", {"Add Value", "Add Value"});
    h.gui().click(add);
    h.gui().click(add);
    h.gui().click(h.item("Lens Map", {"Save Map", "Save Map"}));
    EXPECT_EQ(adds.size(), 2u);
    EXPECT_EQ(saves.size(), 1u);
}

TEST_F(GuiLensMap, TheTableShowsThePointsAsStored) {
    // Only the header row while there are no points, and no popup opens from it.
    EXPECT_FALSE(h.gui().find("Lens Map", {"Encoder Map Window", 0, 0, "0"}));
    h.gui().rightClick(h.item("Lens Map", {"Encoder Map Window", 0, "Raw Value"}));
    EXPECT_FALSE(h.gui().findInPopup({"Delete Value", "Delete Value"}));

    editor().mapPoints = {{1200, 5.1}, {1234567, 12}, {0, 0.9}};
    h.gui().frames();
    const std::vector<std::string> cells = {"1200", "5.1", "1.23457e+06", "12", "0", "0.9"};
    for (size_t i = 0; i < cells.size(); ++i) {
        const int row = static_cast<int>(i / 2);
        const int column = static_cast<int>(i % 2);
        EXPECT_TRUE(h.gui().find("Lens Map", {"Encoder Map Window", row, column, cells[i]})) << cells[i];
        EXPECT_TRUE(shows("Lens Map", cells[i])) << cells[i];
    }
    // A left click on a cell does nothing.
    h.gui().click(h.item("Lens Map", {"Encoder Map Window", 1, 0, "1.23457e+06"}));
    EXPECT_EQ(editor().selectedPoint, 0);
    EXPECT_FALSE(h.gui().findInPopup({"Delete Value", "Delete Value"}));
}

TEST_F(GuiLensMap, ARightClickOnRowOneThenDeleteValueTwiceDeletesAtOneTwice) {
    editor().mapPoints = {{100, 1}, {200, 2}, {300, 3}};
    h.gui().frames();
    std::vector<int> deletes;
    auto token = count(h.app->deleteValueButton, deletes);

    h.gui().rightClick(h.item("Lens Map", {"Encoder Map Window", 1, 1, "2"}));
    EXPECT_EQ(editor().selectedPoint, 1);
    const guitest::Item button = h.popupItem({"Delete Value", "Delete Value"});
    EXPECT_EQ(h.gui().itemsOf(button.window).size(), 1u);  // the popup holds just the button
    h.gui().click(button);
    h.gui().click(h.popupItem({"Delete Value", "Delete Value"}));  // still open
    EXPECT_EQ(deletes, (std::vector<int>{1, 1}));

    // A click outside closes it.
    h.gui().click(ImVec2(1000, 750));
    EXPECT_FALSE(h.gui().findInPopup({"Delete Value", "Delete Value"}));
}

TEST_F(GuiLensMap, AMapThatAppearsInTheStoreIsInTheEncoderCombosOfTheNextFrame) {
    h.addSource("lens");
    h.gui().frames();
    h.data.write("lensmaps/m1.csv", "0,0,1000,2000\n0,10,20,30\n");
    reloadMaps();
    pickMapOfSource1(1);
    EXPECT_EQ(h.source(1).mapIndex.get(), 1);
    EXPECT_TRUE(shows("Encoders", "m1.csv"));
}

TEST_F(GuiLensMap, ATypedValueThatIsNoNumberStaysInItsFieldToBeCorrected) {
    h.addSource("lens");
    editor().encoderToMap.set(1);
    h.source(1).value.set(1200);
    h.gui().frames();
    h.gui().click(h.item("Lens Map", {"Lens Unit Value"}));
    h.gui().type("5.10.3");
    testing::internal::CaptureStdout();
    h.gui().click(h.item("Lens Map", {"Add Value", "Add Value"}));
    h.gui().frames();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Value not added: \"5.10.3\" is not one number\n");
    EXPECT_TRUE(editor().mapPoints.empty());
    EXPECT_EQ(editor().lensUnitValue.get(), "5.10.3");
    EXPECT_TRUE(shows("Lens Map", "5.10.3"));

    // Corrected in place, it is taken and the field empties.
    h.gui().click(h.item("Lens Map", {"Lens Unit Value"}));
    h.gui().key(ImGuiKey_End);
    h.gui().key(ImGuiKey_Backspace);
    h.gui().key(ImGuiKey_Backspace);
    h.gui().click(h.item("Lens Map", {"Add Value", "Add Value"}));
    h.gui().frames();
    ASSERT_EQ(editor().mapPoints.size(), 1u);
    EXPECT_EQ(editor().mapPoints[0], (std::pair<double, double>(1200, 5.1)));
    EXPECT_EQ(editor().typedLensValues[0], "5.10");
    EXPECT_EQ(editor().lensUnitValue.get(), "");
    EXPECT_FALSE(shows("Lens Map", "5.10.3"));
}

// Only a slider's typed field takes a comma as the decimal point: the text field keeps it as
// typed, also right after "Output Delay" took one, and the editor refuses it as no number.
TEST_F(GuiLensMap, ACommaTypedInTheTextFieldStaysAfterASliderFieldTookOneAsThePoint) {
    h.addSource("lens");
    editor().encoderToMap.set(1);
    h.gui().frames();
    h.gui().click(h.item("##MainMenuBar", {"##menubar", "Output"}));
    h.gui().ctrlClick(h.popupItem({"Output Delay"}));
    h.gui().type("0,5");
    h.gui().key(ImGuiKey_Enter);
    EXPECT_FLOAT_EQ(h.app->manager.outputDelay.get(), 0.5f);
    h.gui().click(ImVec2(1000, 750));  // close the menu

    h.gui().click(h.item("Lens Map", {"Lens Unit Value"}));
    h.gui().type("5,6");
    EXPECT_EQ(editor().lensUnitValue.get(), "5,6");
    testing::internal::CaptureStdout();
    h.gui().click(h.item("Lens Map", {"Add Value", "Add Value"}));
    h.gui().frames();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Value not added: \"5,6\" is not one number\n");
    EXPECT_TRUE(editor().mapPoints.empty());
}

TEST_F(GuiLensMap, SavingAMapKeepsEverySourceOnTheMapChosenInTheEncodersWindow) {
    h.addSource("lens");
    h.addSource("calibrated");
    h.data.write("lensmaps/zz.csv", "0,0,3000\n0,0,30\n");
    reloadMaps();
    pickMapOfSource1(1);
    ASSERT_EQ(h.source(1).mapIndex.get(), 1);
    h.addCamera("C");
    h.app->manager.cameras[0].focusSource.set(1);
    h.source(1).value.set(1500);
    h.app->manager.sample(10);
    EXPECT_FLOAT_EQ(h.app->manager.cameras[0].sample.focusMapped, 15.0f);

    // Another lens calibrated meanwhile, under a name that sorts first.
    h.gui().click(h.gui().window("Lens Map")->TitleBarRect().GetCenter());  // to the front
    editor().encoderToMap.set(2);
    editor().mapType.set(2);
    editor().mapName.set("aa");
    for (const auto& point : std::vector<std::pair<int, std::string>>{{0, "24"}, {4000, "70"}}) {
        h.source(2).value.set(point.first);
        editor().lensUnitValue.set(point.second);
        h.gui().frames();
        h.gui().click(h.item("Lens Map", {"Add Value", "Add Value"}));
    }
    ASSERT_EQ(editor().mapPoints.size(), 2u);
    testing::internal::CaptureStdout();
    h.gui().click(h.item("Lens Map", {"Save Map", "Save Map"}));
    h.gui().frames();
    // The choice moved with its map, and settings.xml keeps it by name: nothing to say.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(h.app->manager.lensMapStore.getNames(), (std::vector<std::string>{"None", "aa.csv", "zz.csv"}));
    EXPECT_EQ(h.source(1).mapIndex.get(), 2);
    EXPECT_TRUE(shows("Encoders", "zz.csv"));
    EXPECT_FALSE(shows("Encoders", "aa.csv"));
    h.app->manager.sample(20);
    EXPECT_FLOAT_EQ(h.app->manager.cameras[0].sample.focusMapped, 15.0f);
}
