/*
 * Checks ofx::IO::Base64Encoding against fixed texts. decode accepts input with or without '='
 * padding and replaces whatever the output string held. encode writes no padding. A long input
 * round-trips every byte value, and characters outside the standard alphabet make decode return
 * false with an empty output.
 */
#include "ofxIO.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

using ofx::IO::Base64Encoding;

namespace {

struct DecodeCase {
    const char* text;
    std::string bytes;
};

// Lets GoogleTest name a failing case by its text instead of dumping the struct's bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Base64DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Base64DecodeTest, DecodesWithOrWithoutPadding) {
    // Filled first, so a decode that appended instead of replacing would fail the comparison.
    std::string out = "left over";
    ASSERT_TRUE(Base64Encoding::decode(GetParam().text, out));
    EXPECT_EQ(out, GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Texts, Base64DecodeTest,
                         testing::Values(DecodeCase{"MTIzCg==", "123\n"}, DecodeCase{"MTIzCg", "123\n"},
                                         DecodeCase{"MTIz", "123"}, DecodeCase{"Cg==", "\n"},
                                         DecodeCase{"Cg", "\n"}, DecodeCase{"JGcK", "$g\n"},
                                         DecodeCase{"", ""}));

struct EncodeCase {
    std::string bytes;
    const char* text;
};

void PrintTo(const EncodeCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class Base64EncodeTest : public testing::TestWithParam<EncodeCase> {};

TEST_P(Base64EncodeTest, EncodesWithoutPadding) {
    EXPECT_EQ(Base64Encoding::encode(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Base64EncodeTest,
                         testing::Values(EncodeCase{"$g\n", "JGcK"}, EncodeCase{"\n", "Cg"},
                                         EncodeCase{"123\n", "MTIzCg"}, EncodeCase{"12", "MTI"},
                                         EncodeCase{std::string("\0\xff", 2), "AP8"},
                                         EncodeCase{"", ""}));

TEST(Base64Encoding, LongInputHasNoLineBreaksAndRoundTripsEveryByte) {
    std::string bytes;
    // Every byte value appears twice, and the encoding is long enough that any encoder wrapping
    // lines would put a break in it.
    for (int round = 0; round < 2; ++round) {
        for (int b = 0; b < 256; ++b) {
            bytes.push_back(static_cast<char>(b));
        }
    }
    bytes.push_back('x');  // 513 bytes: the encoding needs padding, which must be left off

    const std::string text = Base64Encoding::encode(bytes);
    EXPECT_EQ(text.find_first_of("\r\n="), std::string::npos);
    EXPECT_EQ(text.size(), 684u);  // ceil(513 * 4 / 3)

    std::string back;
    ASSERT_TRUE(Base64Encoding::decode(text, back));
    EXPECT_EQ(back, bytes);
}

TEST(Base64Encoding, CharactersOutsideTheAlphabetFailCleanly) {
    // "-" and "_" belong to the URL-safe alphabet only.
    for (const char* text : {"MTI!", "@@@@", "MT-z", "MT_z", "MTIz\x01"}) {
        // Filled first, so the check below shows that a failed decode empties the output rather
        // than leaving it as it was.
        std::string out = "left over";
        EXPECT_FALSE(Base64Encoding::decode(text, out)) << text;
        EXPECT_TRUE(out.empty()) << text;
    }
}

}  // namespace
