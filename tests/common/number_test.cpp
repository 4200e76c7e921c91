#include <gtest/gtest.h>

#include <optional>

#include "common/number.h"
#include "tests/support/case_name.h"

namespace {

struct IntCase {
    const char* name;
    const char* text;
    std::optional<int> value;
};

class WholeNumber : public ::testing::TestWithParam<IntCase> {};

TEST_P(WholeNumber, IsTheWholeTextOrNothing) {
    EXPECT_EQ(common::ParseInt(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, WholeNumber,
    ::testing::Values(
        IntCase{"Digits", "8740", 8740}, IntCase{"Zero", "0", 0}, IntCase{"LeadingZeros", "007", 7},
        IntCase{"Negative", "-15", -15}, IntCase{"Largest", "2147483647", 2147483647},
        IntCase{"Smallest", "-2147483648", -2147483647 - 1},
        IntCase{"TooLarge", "2147483648", std::nullopt}, IntCase{"Empty", "", std::nullopt},
        IntCase{"PlusSign", "+5", std::nullopt}, IntCase{"LoneMinus", "-", std::nullopt},
        IntCase{"LeadingBlank", " 5", std::nullopt}, IntCase{"TrailingBlank", "5 ", std::nullopt},
        IntCase{"TrailingLetters", "80ab", std::nullopt}, IntCase{"Fraction", "1.5", std::nullopt},
        IntCase{"Hexadecimal", "0x10", std::nullopt}),
    lvx::test::CaseName());

}  // namespace
