/*
 * Checks EncoderObject: its starting values and generated parameter names, the range of the random
 * id suffix, and how a copy behaves. A copy shares its parameters with its source, so a set on
 * either side is seen by both, while name and state bytes are copied once. Setting the copy's ok
 * or blackoutToggle runs the source's blink or blackout, which on a plain EncoderObject prints the
 * command name.
 */
#include <gtest/gtest.h>

#include <regex>

#include "EncoderObject.h"
#include "ofUtils.h"

namespace {
// A device class of its own, to see that a copy's button reaches the device's override.
struct FakeDevice : EncoderObject {
    int blinks = 0, blackouts = 0;
    // Counts calls so the test can tell that the copy's button reached this override and not the
    // base one.
    void blink(bool&) override { ++blinks; }
    void blackout(bool&) override { ++blackouts; }
};
}  // namespace

TEST(EncoderObject, DefaultsAndLabels) {
    testing::internal::CaptureStdout();
    EncoderObject e;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(e.value.get(), 0);
    EXPECT_EQ(e.mapIndex.get(), 0);
    EXPECT_FALSE(e.ok.get());
    EXPECT_FALSE(e.blackoutToggle.get());
    EXPECT_TRUE(std::regex_match(e.value.getName(), std::regex("Value##valraw(0|[1-9][0-9]{0,2}|1000)")));
    EXPECT_TRUE(std::regex_match(e.mapIndex.getName(), std::regex("Map##mapk[0-9]+")));
    EXPECT_TRUE(std::regex_match(e.ok.getName(), std::regex("OK##[0-9]+")));
    EXPECT_TRUE(std::regex_match(e.blackoutToggle.getName(), std::regex("##Blackout[0-9]+")));
    // Construction prints the value parameter's generated name between two newlines.
    EXPECT_EQ(out, "\n" + e.value.getName() + "\n");
}

TEST(EncoderObject, SuffixIsWholeNumberFromZeroToThousand) {
    // A fixed seed makes the 5000 draws the same on every run.
    ofSeedRandom(7);
    std::regex whole("0|[1-9][0-9]{0,2}|1000");
    for (int i = 0; i < 5000; ++i) {
        std::string s = randomIdSuffix();
        ASSERT_TRUE(std::regex_match(s, whole)) << s;
    }
}

TEST(EncoderObject, CopySharesParametersAndReachesDeviceCommands) {
    testing::internal::CaptureStdout();
    FakeDevice device;
    device.name = "SN1";
    device.flashState = 1;
    EncoderObject copy(device);
    testing::internal::GetCapturedStdout();

    device.value.set(4660);
    EXPECT_EQ(copy.value.get(), 4660);
    copy.mapIndex.set(2);
    EXPECT_EQ(device.mapIndex.get(), 2);
    device.ok.setName("Error");
    EXPECT_EQ(copy.ok.getName(), "Error");

    copy.ok.set(true);
    // Setting true twice gives two blinks: each set reaches the device, not only a change of
    // value.
    copy.ok.set(true);
    copy.blackoutToggle.set(true);
    EXPECT_EQ(device.blinks, 2);
    EXPECT_EQ(device.blackouts, 1);

    // Name and state bytes are the copy's own from the moment of copying.
    device.flashState = 0;
    device.blackoutState = 1;
    EXPECT_EQ(copy.name, "SN1");
    EXPECT_EQ(copy.flashState, 1);
    EXPECT_EQ(copy.blackoutState, 0);
}

TEST(EncoderObject, PlainRecordPrintsCommandNames) {
    testing::internal::CaptureStdout();
    EncoderObject source;
    EncoderObject copy(source);
    // Output from construction and copying is dropped here, so only the command lines are
    // compared.
    testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    copy.ok.set(true);
    copy.blackoutToggle.set(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "blink\nblackout\n");
}
