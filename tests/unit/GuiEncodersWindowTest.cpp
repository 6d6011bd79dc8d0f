// The "Encoders" window, driven through its widgets: one row per source, the status button,
// the lens-map combo of each row.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HeadlessApp.h"
#include "LogCapture.h"

namespace {

class GuiEncoders : public testing::Test {
protected:
    guitest::IdPath statusButton(size_t p) {
        const std::string label = h.source(p).ok.getName();
        return {"Encoders", static_cast<int>(p), label, label};
    }
    guitest::IdPath mapCombo(size_t p) { return {"Encoders", static_cast<int>(p), h.source(p).mapIndex.getName(), " "}; }
    void writeMaps(const std::vector<std::string>& names) {
        for (const std::string& name : names) h.data.write("lensmaps/" + name, "0,0,1000,2000\n0,10,20,30\n");
        testing::internal::CaptureStdout();
        h.app->manager.lensMapStore.reload();
        testing::internal::GetCapturedStdout();
    }

    HeadlessApp h;
};

}  // namespace

TEST_F(GuiEncoders, TheHeaderAndOneRowPerSourceAfterThePlaceholder) {
    std::vector<std::string> shown;
    for (const guitest::Text& t : h.gui().textsOf("Encoders")) shown.push_back(t.text);
    // The title and the header row; "None" gets no row.
    EXPECT_EQ(shown, (std::vector<std::string>{"Encoders", "Status", "Encoder Name", "Value", "Map"}));

    // Names from peers are shown as they are: a format, an id marker, equal names.
    const std::vector<std::string> names = {"Lens%s%n%x@10.0.0.7", "A##B@10.0.0.8", "twin", "twin"};
    for (const std::string& name : names) h.addSource(name);
    h.source(1).value.set(-42);
    h.source(3).value.set(65535);
    h.gui().frames();

    for (size_t p = 1; p <= names.size(); ++p) {
        EXPECT_TRUE(h.gui().find("Encoders", statusButton(p))) << p;
        EXPECT_TRUE(h.gui().find("Encoders", mapCombo(p))) << p;
    }
    // One status button per source, labelled up to its "##".
    size_t statusLabels = 0;
    for (const guitest::Text& t : h.gui().textsOf("Encoders")) statusLabels += t.text == "OK";
    EXPECT_EQ(statusLabels, names.size());
    const std::string text = h.gui().text();
    for (const std::string& name : names) EXPECT_NE(text.find(name), std::string::npos) << name;
    // Raw values in opaque white.
    for (const char* value : {"-42", "65535"}) {
        bool white = false;
        for (const guitest::Text& t : h.gui().textsOf("Encoders")) white = white || (t.text == value && t.colour == IM_COL32_WHITE);
        EXPECT_TRUE(white) << value;
    }
}

TEST_F(GuiEncoders, AStatusButtonFlashesItsOwnDeviceOncePerPress) {
    for (const char* name : {"one", "two", "three"}) h.addSource(name);
    h.gui().frames();

    guitest::Item button = h.item("Encoders", statusButton(2));
    h.gui().moveTo(button.centre());
    h.gui().frames();
    EXPECT_NE(h.gui().text().find("Toggle Flashing"), std::string::npos);

    h.gui().click(button);
    EXPECT_EQ(h.devices[2].blinks, 1);
    h.gui().click(button);
    EXPECT_EQ(h.devices[2].blinks, 2);  // pressed again while already true: runs again
    EXPECT_EQ(h.devices[1].blinks, 0);
    EXPECT_EQ(h.devices[3].blinks, 0);
}

TEST_F(GuiEncoders, APickInRow14ChangesOnlyThatSourcesMap) {
    writeMaps({"m1.csv", "m2.csv"});
    for (int i = 1; i <= 22; ++i) h.addSource("src" + std::to_string(i));
    // Two sources whose saved maps are not in the folder: they keep those maps' names.
    for (const char* name : {"src14", "src15"}) h.app->manager.waitingChoices.missMap(name, "gone.csv");
    h.gui().frames();

    LogCapture log;
    h.gui().click(h.item("Encoders", mapCombo(14)));
    const std::vector<std::string> maps = h.app->manager.lensMapStore.getNames();
    ASSERT_EQ(maps.size(), 3u);
    h.gui().click(h.comboLine(2));

    for (size_t p = 1; p <= 22; ++p) EXPECT_EQ(h.source(p).mapIndex.get(), p == 14 ? 2 : 0) << p;
    // The pick is what a save writes for that source from now on; the other keeps its name.
    EXPECT_EQ(h.app->manager.waitingChoices.mapFor("src14"), nullptr);
    ASSERT_NE(h.app->manager.waitingChoices.mapFor("src15"), nullptr);
    EXPECT_EQ(*h.app->manager.waitingChoices.mapFor("src15"), "gone.csv");
    EXPECT_EQ(log.lines(), std::vector<std::string>{"[notice ] ofxSurfing_ImGui_Manager::AddCombo: Combo: " +
                                                    h.source(14).mapIndex.getName() + " 2"});
    // Picking the current map again sets it again and logs again.
    h.gui().click(h.item("Encoders", mapCombo(14)));
    h.gui().click(h.comboLine(2));
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(h.source(14).mapIndex.get(), 2);
}

TEST_F(GuiEncoders, AMapIndexBeyondTheListShowsAnEmptyPreview) {
    writeMaps({"only.csv"});
    h.addSource("lens");
    h.source(1).mapIndex.set(7);
    h.gui().frames();
    EXPECT_EQ(h.gui().text().find("only.csv"), std::string::npos);
    EXPECT_EQ(h.gui().text().find("None"), std::string::npos);

    // The list still opens, and a pick replaces the index.
    h.gui().click(h.item("Encoders", mapCombo(1)));
    h.gui().click(h.comboLine(1));
    EXPECT_EQ(h.source(1).mapIndex.get(), 1);
    EXPECT_NE(h.gui().text().find("only.csv"), std::string::npos);
}
