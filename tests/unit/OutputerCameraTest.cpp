/*
 * Checks the Outputer's rate parameter and the Camera record. The rate is named, starts at 500
 * within 1 to 1000, and clamps what is set. Every set, even of an unchanged value, notifies
 * listeners and recomputes the period as one billion nanoseconds divided by the rate. Copies of a
 * Camera share its parameters but not its sample. The last two tests check that growing a vector
 * and erasing from it keep each slot's values, while each label stays with its slot.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Camera.h"
#include "Outputer.h"

TEST(OutputerRate, BuiltAt500WithItsRange) {
    Outputer outputer;
    EXPECT_EQ(outputer.outputRate.getName(), "Output Rate");
    EXPECT_EQ(outputer.outputRate.get(), 500);
    EXPECT_EQ(outputer.outputRate.getMin(), 1);
    EXPECT_EQ(outputer.outputRate.getMax(), 1000);
    // One billion nanoseconds divided by 500 is 2000000.
    EXPECT_EQ(outputer.getPeriodNs(), 2000000u);
}

TEST(OutputerRate, PeriodForEachRateWithOutOfRangeRatesClamped) {
    struct Case {
        int rate;
        int storedRate;
        uint64_t periodNs;
    };
    // The period is a truncating division: 1e9 / 3 gives 333333333 and 1e9 / 999 gives 1001001; 0
    // and -5 are stored as 1, and 5000 is stored as 1000.
    const std::vector<Case> cases = {
        {1, 1, 1000000000u},  {3, 3, 333333333u},     {7, 7, 142857142u},
        {500, 500, 2000000u}, {1000, 1000, 1000000u}, {0, 1, 1000000000u},
        {-5, 1, 1000000000u}, {5000, 1000, 1000000u}, {999, 999, 1001001u},
    };
    Outputer outputer;
    for (const Case& c : cases) {
        outputer.outputRate.set(c.rate);
        EXPECT_EQ(outputer.outputRate.get(), c.storedRate) << c.rate;
        EXPECT_EQ(outputer.getPeriodNs(), c.periodNs) << c.rate;
    }
}

TEST(OutputerRate, EverySetNotifiesAndRecomputes) {
    Outputer outputer;
    std::vector<int> seen;
    auto token = outputer.outputRate.newListener([&seen](int& rate) { seen.push_back(rate); });
    outputer.outputRate.set(250);
    outputer.periodNs = 0;  // a stale period must not survive a set of the same rate
    outputer.outputRate.set(250);
    EXPECT_EQ(outputer.getPeriodNs(), 4000000u);
    outputer.outputRate.set(0);
    // Once per set; listeners after the rate's own see the clamped value.
    EXPECT_EQ(seen, (std::vector<int>{250, 250, 1}));
}

TEST(CameraRecord, NewCameraIsEmptyWithItsLabels) {
    Camera c;
    EXPECT_EQ(c.name.get(), "");
    EXPECT_EQ(c.focusSource.get(), 0);
    EXPECT_EQ(c.irisSource.get(), 0);
    EXPECT_EQ(c.zoomSource.get(), 0);
    EXPECT_EQ(c.sample.cameraName, "");
    EXPECT_EQ(c.sample.focusMapped, 0.0f);
    EXPECT_EQ(c.sample.irisMapped, 0.0f);
    EXPECT_EQ(c.sample.zoomMapped, 0.0f);
    EXPECT_EQ(c.sample.focusRaw, 0);
    EXPECT_EQ(c.sample.irisRaw, 0);
    EXPECT_EQ(c.sample.zoomRaw, 0);
    // rfind from position 0 is a starts-with test, so only the prefix of each label is pinned.
    EXPECT_EQ(c.name.getName().rfind("##namer", 0), 0u);
    EXPECT_EQ(c.focusSource.getName().rfind("##focurs", 0), 0u);
    EXPECT_EQ(c.irisSource.getName().rfind("##irirs", 0), 0u);
    EXPECT_EQ(c.zoomSource.getName().rfind("##rzoom", 0), 0u);
}

TEST(CameraRecord, CopySharesParametersButNotTheSample) {
    Camera original;
    original.name.set("A");
    original.sample.focusRaw = 5;
    Camera copy(original);
    copy.irisSource.set(3);
    copy.name.set("B");
    copy.sample.focusRaw = 9;
    // A set through the copy shows in the original, while each object keeps its own sample.
    EXPECT_EQ(original.irisSource.get(), 3);
    EXPECT_EQ(original.name.get(), "B");
    EXPECT_EQ(original.sample.focusRaw, 5);
    EXPECT_EQ(copy.name.getName(), original.name.getName());
}

namespace {
// Snapshot of one camera's values plus its name label, so that whole vectors can be compared at
// once.
struct Shown {
    std::string name;
    int focus, iris, zoom;
    std::string label;
    bool operator==(const Shown& o) const {
        return name == o.name && focus == o.focus && iris == o.iris && zoom == o.zoom && label == o.label;
    }
};
std::vector<Shown> show(const std::vector<Camera>& cameras) {
    std::vector<Shown> out;
    for (const Camera& c : cameras)
        out.push_back({c.name.get(), c.focusSource.get(), c.irisSource.get(), c.zoomSource.get(), c.name.getName()});
    return out;
}
}  // namespace

TEST(CameraRecord, GrowingTheListKeepsValuesAndLabels) {
    std::vector<Camera> cameras;
    // Reserving a single slot forces repeated reallocation while 40 cameras are pushed, so every
    // relocated Camera must keep its values and label.
    cameras.reserve(1);
    std::vector<Shown> expected;
    for (int i = 0; i < 40; ++i) {
        Camera c;
        c.name.set("cam" + std::to_string(i));
        c.focusSource.set(i);
        c.irisSource.set(i + 1);
        c.zoomSource.set(i + 2);
        expected.push_back({c.name.get(), i, i + 1, i + 2, c.name.getName()});
        cameras.push_back(c);
    }
    EXPECT_EQ(show(cameras), expected);
}

TEST(CameraRecord, RemovingTheFirstMovesValuesIntoTheSurvivorsOwnParameters) {
    std::vector<Camera> cameras(3);
    for (int i = 0; i < 3; ++i) {
        cameras[i].name.set(std::string(1, static_cast<char>('a' + i)));
        cameras[i].focusSource.set(10 * i + 1);
        cameras[i].irisSource.set(10 * i + 2);
        cameras[i].zoomSource.set(10 * i + 3);
        cameras[i].sample.cameraName = cameras[i].name.get();
    }
    const std::string label0 = cameras[0].name.getName();
    const std::string label1 = cameras[1].name.getName();
    Camera heldByGui(cameras[0]);  // e.g. a widget bound to the first row's parameters
    int notified = 0;
    auto token = cameras[0].name.newListener([&notified](std::string&) { ++notified; });

    // Erase shifts the later cameras down by assignment: each slot keeps its own parameters and
    // label and takes the next camera's values, as the expected label0 and label1 show.
    cameras.erase(cameras.begin());

    ASSERT_EQ(cameras.size(), 2u);
    EXPECT_EQ(show(cameras), (std::vector<Shown>{{"b", 11, 12, 13, label0}, {"c", 21, 22, 23, label1}}));
    EXPECT_EQ(cameras[0].sample.cameraName, "b");
    EXPECT_EQ(cameras[1].sample.cameraName, "c");
    // The first row's parameters now show the second camera, and their listeners heard it.
    EXPECT_EQ(heldByGui.name.get(), "b");
    // Only the name has a listener, and it fired once when the value b arrived.
    EXPECT_EQ(notified, 1);
}
