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

}  // namespace
