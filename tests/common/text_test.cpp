#include <gtest/gtest.h>

#include <cstddef>

#include "common/text.h"
#include "tests/support/case_name.h"

namespace {

struct CountCase {
    const char* name;
    const char* text;
    std::size_t characters;
};

class Characters : public ::testing::TestWithParam<CountCase> {};

TEST_P(Characters, AreCountedNotBytes) {
    EXPECT_EQ(common::CharacterCount(GetParam().text), GetParam().characters);
}

INSTANTIATE_TEST_SUITE_P(Texts, Characters,
                         ::testing::Values(CountCase{"Empty", "", 0},
                                           CountCase{"Ascii", "L2026", 5},
                                           CountCase{"TwoByteLetters", "Médio Contábil", 14},
                                           CountCase{"ThreeByteSign", "€5", 2},
                                           CountCase{"FourByteSymbol", "\xF0\x9F\x93\x88", 1},
                                           CountCase{"LoneLeadByteStartsOne", "a\xC3", 2},
                                           CountCase{"LoneContinuationByteStartsNone", "\x80", 0}),
                         lvx::test::CaseName());

struct BlankCase {
    const char* name;
    const char* text;
    const char* trimmed;
};

class Blanks : public ::testing::TestWithParam<BlankCase> {};

// One rule on both sides: the client's EmptyString and Ajusta, the server's checks of codes.
TEST_P(Blanks, AreSpacesTabsLineEndsVerticalTabsAndFormFeeds) {
    const BlankCase& c = GetParam();
    EXPECT_EQ(common::TrimBlanks(c.text), c.trimmed);
    EXPECT_EQ(common::IsBlank(c.text), *c.trimmed == '\0');
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Blanks,
    ::testing::Values(BlankCase{"Empty", "", ""}, BlankCase{"EveryBlank", " \t\r\n\v\f", ""},
                      BlankCase{"BothEnds", "\f 0001\t\n", "0001"},
                      BlankCase{"InsideStays", " L 1 ", "L 1"},
                      BlankCase{"NoBreakSpaceIsNoBlank", "\xC2\xA0", "\xC2\xA0"}),
    lvx::test::CaseName());

TEST(Text, WireTextIsValidUtf8CutAtCharacters) {
    EXPECT_EQ(common::ToWireText("Filial São João", 12), "Filial São J");
    EXPECT_EQ(common::ToWireText("caf\xE9", 10), "caf\xEF\xBF\xBD");  // Latin-1 é
    EXPECT_TRUE(common::IsValidUtf8(common::ToWireText("\xC3", 5)));
    EXPECT_EQ(common::ToWireText("a\xFF"
                                 "bcd",
                                 3),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Text, NamesSortWithoutRegardToAccentsOrCase) {
    using common::NameSortKey;
    EXPECT_LT(NameSortKey("Água Sanitária"), NameSortKey("Arroz"));
    EXPECT_LT(NameSortKey("arroz"), NameSortKey("Bolacha"));
    EXPECT_LT(NameSortKey("Óleo"), NameSortKey("Pão"));
    EXPECT_NE(NameSortKey("Óleo"), NameSortKey("Oleo"));
}

TEST(Text, ConstantTimeEqualsComparesWholeTexts) {
    EXPECT_TRUE(common::ConstantTimeEquals("Bearer abc", "Bearer abc"));
    EXPECT_FALSE(common::ConstantTimeEquals("Bearer abc", "Bearer abcd"));
    EXPECT_FALSE(common::ConstantTimeEquals("Bearer abd", "Bearer abc"));
    EXPECT_FALSE(common::ConstantTimeEquals("", "x"));
}

}  // namespace
