/*
 * Drives an ofApp made without a window through its button listeners and its removal and update
 * methods, then checks the camera list, the two destination lists, the lens-map window flag and
 * the encoder names. Each test gets a fresh app from SetUp, with stdout captured and both
 * destination fields preset to "IP:PORT". An add without typing therefore stores that text. Tests
 * that compare what removeCamera prints end SetUp's capture, start their own just before the call,
 * and open a new one afterwards so that TearDown still has a capture to end.
 */
#include <gtest/gtest.h>

#include "ofApp.h"

namespace {
// The application object without a window: its actions are called as its buttons would.
class AppActions : public testing::Test {
protected:
    void SetUp() override {
        // Capture starts before the app is built, so output from construction and from every
        // action is held rather than printed.
        testing::internal::CaptureStdout();
        app = std::make_unique<ofApp>();
        app->newMirva2Dest.set("IP:PORT");
        app->newOscDest.set("IP:PORT");
    }
    void TearDown() override {
        // The app goes first so that anything its destructor prints still falls inside the open
        // capture, which the next line then ends.
        app.reset();
        testing::internal::GetCapturedStdout();
    }
    std::vector<std::string> cameraNames() {
        std::vector<std::string> names;
        for (auto& c : app->manager.cameras) names.push_back(c.name.get());
        return names;
    }
    void addCamera(const std::string& name) {
        app->cameraName.set(name);
        // pressed stands in for the value a button listener receives; the name comes only from the
        // typed field.
        app->onAddCamera(pressed);
    }
    std::unique_ptr<ofApp> app;
    bool pressed = true;
};

}  // namespace

TEST_F(AppActions, AddCameraTakesTypedNameAndNoSources) {
    // An empty name and a repeated name are both taken as typed, and the typed field keeps the
    // last text afterwards.
    addCamera("");
    addCamera("A");
    addCamera("A");
    EXPECT_EQ(cameraNames(), (std::vector<std::string>{"", "A", "A"}));
    EXPECT_EQ(app->cameraName.get(), "A");
    for (auto& c : app->manager.cameras) {
        EXPECT_EQ(c.focusSource.get(), 0);
        EXPECT_EQ(c.irisSource.get(), 0);
        EXPECT_EQ(c.zoomSource.get(), 0);
    }
}

TEST_F(AppActions, RemoveCameraRemovesThePositionGivenAndEchoesIt) {
    // Ends SetUp's capture and opens a fresh one, so the comparison sees only this call's output;
    // on an empty list it prints the index and removes nothing.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    app->removeCamera(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "index 0");
    // Reopened so TearDown has a capture to end.
    testing::internal::CaptureStdout();

    addCamera("one");
    addCamera("two");
    addCamera("three");
    // Marks the third camera so the check after removal shows that it moved into position 1 with
    // its own values.
    app->manager.cameras[2].focusSource.set(5);
    app->selectedCamera = 0;  // a right-click selection decides nothing
    app->removeCamera(1);
    EXPECT_EQ(cameraNames(), (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(app->manager.cameras[1].focusSource.get(), 5);  // moved up with its own values
    // With two cameras left, index 2 equals the size and is out of range, as is -1; the list stays
    // unchanged.
    app->removeCamera(2);  // past the end: nothing
    app->removeCamera(-1);
    EXPECT_EQ(cameraNames(), (std::vector<std::string>{"one", "three"}));

    // The button's listener outside any row of the table removes nothing.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    app->onRemoveCamera(pressed);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "index -1");
    EXPECT_EQ(cameraNames(), (std::vector<std::string>{"one", "three"}));
    testing::internal::CaptureStdout();
}

TEST_F(AppActions, DestinationsAddedAsTypedAndDeletedByPosition) {
    // Nothing is typed yet, so this first add stores the preset "IP:PORT"; the second stores the
    // typed address after it.
    app->onAddMirva2Destination(pressed);
    app->newMirva2Dest.set("127.0.0.1:9000");
    app->onAddMirva2Destination(pressed);
    app->onAddOscDestination(pressed);
    EXPECT_EQ(app->manager.mirva2Sender.destinations.get(),
              (std::vector<std::string>{"IP:PORT", "127.0.0.1:9000"}));
    EXPECT_EQ(app->manager.oscSender.destinations.get(), std::vector<std::string>{"IP:PORT"});

    // Position 5 lies past both entries, so this delete leaves the size at 2; position 0 then
    // removes the preset entry.
    app->selectedMirva2Dest = 5;
    app->onDeleteMirva2Destination(pressed);
    EXPECT_EQ(app->manager.mirva2Sender.destinations.size(), 2u);
    app->selectedMirva2Dest = 0;
    app->onDeleteMirva2Destination(pressed);
    EXPECT_EQ(app->manager.mirva2Sender.destinations.get(), std::vector<std::string>{"127.0.0.1:9000"});
    app->selectedOscDest = 0;
    app->onDeleteOscDestination(pressed);
    EXPECT_EQ(app->manager.oscSender.destinations.size(), 0u);
}

TEST_F(AppActions, MapEncoderFlipsLensMapWindow) {
    EXPECT_FALSE(app->showLensMapWindow);
    // Each press flips the flag, so two presses restore false.
    app->onToggleMapEncoder(pressed);
    EXPECT_TRUE(app->showLensMapWindow);
    app->onToggleMapEncoder(pressed);
    EXPECT_FALSE(app->showLensMapWindow);
}

TEST_F(AppActions, UpdateListsSourceNamesInOrder) {
    // With no encoders, update yields an empty name list; after one named "None" is pushed, the
    // next update lists exactly that name.
    app->update();
    EXPECT_TRUE(app->encoderNames.empty());
    auto none = std::make_unique<EncoderObject>();
    none->name = "None";
    app->manager.encoders.push_back(std::move(none));
    app->update();
    EXPECT_EQ(app->encoderNames, std::vector<std::string>{"None"});
}
