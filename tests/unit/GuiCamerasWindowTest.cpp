// The "Cameras" window, driven through its widgets: adding, naming and removing cameras,
// the source combos and the mapped values.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "HeadlessApp.h"

namespace {

class GuiCameras : public testing::Test {
protected:
    Camera& camera(size_t c) { return h.app->manager.cameras.at(c); }
    std::vector<std::string> cameraNames() {
        std::vector<std::string> names;
        for (const Camera& c : h.app->manager.cameras) names.push_back(c.name.get());
        return names;
    }
    guitest::IdPath nameField(size_t c) { return {"Cameras", static_cast<int>(c), 0, camera(c).name.getName()}; }
    // Cell 1, 2 or 3 of row c: the focus, iris or zoom combo.
    guitest::IdPath sourceCombo(size_t c, int cell) {
        const Camera& cam = camera(c);
        const ofParameter<int>& source = cell == 1 ? cam.focusSource : cell == 2 ? cam.irisSource : cam.zoomSource;
        return {"Cameras", static_cast<int>(c), cell, source.getName(), " "};
    }
    guitest::IdPath removeButton(size_t c) { return {"Cameras", static_cast<int>(c), 4, "Remove Camera", "Remove Camera"}; }
    size_t shownCount(const std::string& text) {
        size_t n = 0;
        for (const guitest::Text& t : h.gui().textsOf("Cameras")) n += t.text == text;
        return n;
    }

    HeadlessApp h;
};

}  // namespace

TEST_F(GuiCameras, AddCameraTwiceWithAnEmptyFieldGivesTwoUnnamedCamerasWithoutSources) {
    const guitest::Item add = h.item("Cameras", {"Add Camera", "Add Camera"});
    h.gui().click(add);
    h.gui().click(add);
    ASSERT_EQ(cameraNames(), (std::vector<std::string>{"", ""}));
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(camera(c).focusSource.get(), 0);
        EXPECT_EQ(camera(c).irisSource.get(), 0);
        EXPECT_EQ(camera(c).zoomSource.get(), 0);
        for (int cell = 1; cell <= 3; ++cell) EXPECT_TRUE(h.gui().find("Cameras", sourceCombo(c, cell)));
        EXPECT_TRUE(h.gui().find("Cameras", removeButton(c)));
    }
    // "None" in every combo, and the never-sampled value 0 under each.
    EXPECT_EQ(shownCount("None"), 6u);
    EXPECT_EQ(shownCount("0"), 6u);
}

TEST_F(GuiCameras, TheTypedNameNamesTheNewCameraAndEachKeystrokeRenamesIt) {
    h.gui().click(h.item("Cameras", {"Camera Name"}));
    h.gui().type("Cam A");
    EXPECT_EQ(h.app->cameraName.get(), "Cam A");
    h.gui().click(h.item("Cameras", {"Add Camera", "Add Camera"}));
    ASSERT_EQ(cameraNames(), std::vector<std::string>{"Cam A"});
    EXPECT_EQ(h.app->cameraName.get(), "Cam A");  // the field keeps its text

    h.gui().click(h.item("Cameras", nameField(0)));
    h.gui().key(ImGuiKey_End);
    const std::string typed = "-2";
    std::string expected = "Cam A";
    for (char ch : typed) {
        h.gui().type(std::string(1, ch));
        expected += ch;
        EXPECT_EQ(camera(0).name.get(), expected);  // the hub sees every keystroke
    }
    h.gui().key(ImGuiKey_Backspace);
    EXPECT_EQ(camera(0).name.get(), "Cam A-");
}

TEST_F(GuiCameras, RemoveCameraRemovesTheCameraOfItsOwnRow) {
    for (const char* name : {"one", "two", "three", "four"}) h.addCamera(name);
    h.gui().frames();

    // No right press yet: row 3's button removes the third camera.
    testing::internal::CaptureStdout();
    h.gui().click(h.item("Cameras", removeButton(2)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "index 2");
    EXPECT_EQ(cameraNames(), (std::vector<std::string>{"one", "two", "four"}));

    // A right press on row 2's name field selects it, and decides nothing: row 1's button
    // removes the first camera, and the camera behind moves up.
    h.gui().rightClick(h.item("Cameras", nameField(1)));
    EXPECT_EQ(h.app->selectedCamera, 1);
    testing::internal::CaptureStdout();
    h.gui().click(h.item("Cameras", removeButton(0)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "index 0");
    EXPECT_EQ(cameraNames(), (std::vector<std::string>{"two", "four"}));

    // The last row's button, pressed again, removes the camera now drawn there.
    testing::internal::CaptureStdout();
    h.gui().click(h.item("Cameras", removeButton(1)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "index 1");
    EXPECT_EQ(cameraNames(), std::vector<std::string>{"two"});
}

TEST_F(GuiCameras, ASourceIndexOutsideTheListIsResetWhenDrawn) {
    h.addSource("lens");
    h.addCamera("A");
    {
        std::lock_guard<std::mutex> lock(h.app->manager.camerasMutex);
        camera(0).focusSource.set(5);
        camera(0).irisSource.set(-1);
        camera(0).zoomSource.set(1);
    }
    h.gui().frames();
    EXPECT_EQ(camera(0).focusSource.get(), 0);
    EXPECT_EQ(camera(0).irisSource.get(), 0);
    EXPECT_EQ(camera(0).zoomSource.get(), 1);
    EXPECT_EQ(shownCount("lens"), 1u);
}

// The hub lists a source and points a camera's waiting choice at it after the frame copied
// the source names: the window must not take that position for one outside the list.
TEST_F(GuiCameras, AChoiceAppliedAfterTheFrameCopiedTheNamesStands) {
    h.addCamera("A");
    h.gui().frames();
    bool applied = false;
    h.driver.reset();  // one driver at a time
    h.driver = std::make_unique<guitest::GuiDriver>([&] {
        h.app->update();
        if (!applied) {
            h.addSource("M-A");
            camera(0).focusSource.set(1);
            applied = true;
        }
        h.app->draw();
    });
    h.gui().frames(2);
    EXPECT_EQ(camera(0).focusSource.get(), 1);
    EXPECT_EQ(shownCount("M-A"), 1u);
}

TEST_F(GuiCameras, APickInACombo) {
    h.addSource("first");
    h.addSource("second");
    h.addCamera("A");
    h.addCamera("B");
    h.gui().frames();

    h.gui().click(h.item("Cameras", sourceCombo(1, 2)));
    std::vector<std::string> listed;
    for (const guitest::Text& t : h.gui().texts())
        if (t.window->Flags & ImGuiWindowFlags_Popup) listed.push_back(t.text);
    EXPECT_EQ(listed, (std::vector<std::string>{"None", "first", "second"}));
    h.gui().click(h.comboLine(2));
    EXPECT_EQ(camera(1).irisSource.get(), 2);
    for (size_t c = 0; c < 2; ++c) {
        EXPECT_EQ(camera(c).focusSource.get(), 0);
        EXPECT_EQ(camera(c).zoomSource.get(), 0);
    }
    EXPECT_EQ(camera(0).irisSource.get(), 0);
}

TEST_F(GuiCameras, MappedValuesShowWithSixDigitsUpperCased) {
    h.addCamera("A");
    {
        std::lock_guard<std::mutex> lock(h.app->manager.camerasMutex);
        camera(0).sample.focusMapped = 1234567.0f;
        camera(0).sample.irisMapped = 65535.0f;
        camera(0).sample.zoomMapped = std::numeric_limits<float>::infinity();
    }
    h.gui().frames();
    for (const char* shown : {"1.23457E+06", "65535", "INF"}) EXPECT_EQ(shownCount(shown), 1u) << shown;
}

TEST_F(GuiCameras, NamesFromFilesAndPeersShowLiterally) {
    // A camera name as "settings.xml" may hold it, and a source named by a peer.
    const std::string hostile = "%s%n%x##tail";
    h.addSource("A##B%s@10.0.0.8");
    h.addCamera(hostile);
    h.addCamera(hostile);  // equal names keep separate rows
    h.app->cameraName.set("");
    h.gui().frames();
    EXPECT_EQ(shownCount(hostile), 2u);
    EXPECT_TRUE(h.gui().find("Cameras", sourceCombo(1, 1)));

    h.gui().click(h.item("Cameras", sourceCombo(1, 1)));
    h.gui().click(h.comboLine(1));
    EXPECT_EQ(camera(1).focusSource.get(), 1);
    EXPECT_EQ(camera(0).focusSource.get(), 0);
    EXPECT_EQ(shownCount("A##B%s@10.0.0.8"), 1u);  // the preview, all of it

    // A name longer than the field is shown cut but kept whole until it is edited.
    const std::string longName = std::string(300, 'n');
    camera(0).name.set(longName);
    h.gui().frames();
    EXPECT_EQ(shownCount(std::string(254, 'n')), 1u);
    EXPECT_EQ(camera(0).name.get(), longName);
}
