#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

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

// The letters of Latin Extended-A, each run with the plain letters it sorts with: ĸ (kra) as
// q, as today's Greenlandic writes it, ŉ and the eng Ŋ ŋ as n, the long ſ as s.
struct PlainLetters {
    char32_t first;
    char32_t last;
    const char* plain;
};
const PlainLetters kLatinExtendedA[] = {
    {0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"},  {0x112, 0x11B, "e"},
    {0x11C, 0x123, "g"}, {0x124, 0x127, "h"}, {0x128, 0x131, "i"},  {0x132, 0x133, "ij"},
    {0x134, 0x135, "j"}, {0x136, 0x137, "k"}, {0x138, 0x138, "q"},  {0x139, 0x142, "l"},
    {0x143, 0x14B, "n"}, {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"}, {0x154, 0x159, "r"},
    {0x15A, 0x161, "s"}, {0x162, 0x167, "t"}, {0x168, 0x173, "u"},  {0x174, 0x175, "w"},
    {0x176, 0x178, "y"}, {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"},
};

std::string Utf8Of(char32_t c) {
    std::string text;
    if (c < 0x800) {
        text += static_cast<char>(0xC0 | (c >> 6));
    } else {
        text += static_cast<char>(0xE0 | (c >> 12));
        text += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    text += static_cast<char>(0x80 | (c & 0x3F));
    return text;
}

TEST(Text, EveryLatinExtendedALetterSortsWithItsPlainLetters) {
    using common::NameSortKey;
    char32_t next = 0x100;
    for (const PlainLetters& run : kLatinExtendedA) {
        ASSERT_EQ(run.first, next);
        for (char32_t c = run.first; c <= run.last; ++c) {
            const std::string letter = Utf8Of(c);
            const std::string plain = run.plain;
            SCOPED_TRACE(letter + " as " + plain);
            EXPECT_LT(NameSortKey(plain + "l"), NameSortKey(letter + "m"));
            EXPECT_LT(NameSortKey(letter + "m"), NameSortKey(plain + "n"));
            // Its own text still tells it from the plain letters.
            EXPECT_NE(NameSortKey(letter + "m"), NameSortKey(plain + "m"));
        }
        next = run.last + 1;
    }
    EXPECT_EQ(next, 0x180u);
}

TEST(Text, NamesOutsideLatin1SortAmongThePlainOnes) {
    std::vector<std::string> names = {
        "Żubrówka", "Zebra",   "Ōmiya",  "Oliva",   "Šljivovica",   "Sal",  "Ÿpsilon",
        "Yogurte",  "Ğazoz",   "Goiaba", "Ąžuolas", "Açúcar",       "Æble", "Afiado",
        "Straße",   "Strasse", "Stroh",  "Ẽbano",   "A\xCC\x81gua", "Água", "Arroz",
        "Łosoś",    "Lúpulo",  "Ởt",     "Ovo",     "Ðurđevak",     "Doce", "Ērglis"};
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return common::NameSortKey(a) < common::NameSortKey(b);
    });
    const std::vector<std::string> expected = {
        "Açúcar",  "Æble",     "Afiado", "A\xCC\x81gua", "Água",    "Arroz",  "Ąžuolas",
        "Doce",    "Ðurđevak", "Ẽbano",  "Ērglis",       "Ğazoz",   "Goiaba", "Łosoś",
        "Lúpulo",  "Oliva",    "Ōmiya",  "Ởt",           "Ovo",     "Sal",    "Šljivovica",
        "Strasse", "Straße",   "Stroh",  "Yogurte",      "Ÿpsilon", "Zebra",  "Żubrówka"};
    EXPECT_EQ(names, expected);
}

TEST(Text, ConstantTimeEqualsComparesWholeTexts) {
    EXPECT_TRUE(common::ConstantTimeEquals("Bearer abc", "Bearer abc"));
    EXPECT_FALSE(common::ConstantTimeEquals("Bearer abc", "Bearer abcd"));
    EXPECT_FALSE(common::ConstantTimeEquals("Bearer abd", "Bearer abc"));
    EXPECT_FALSE(common::ConstantTimeEquals("", "x"));
}

}  // namespace
