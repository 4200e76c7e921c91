#include <gtest/gtest.h>

#include <cstdint>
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

struct Int64Case {
    const char* name;
    const char* text;
    std::optional<std::int64_t> value;
};

class WholeNumber64 : public ::testing::TestWithParam<Int64Case> {};

// The same rules over the 64-bit range.
TEST_P(WholeNumber64, IsTheWholeTextOrNothing) {
    EXPECT_EQ(common::ParseInt64(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Texts, WholeNumber64,
                         ::testing::Values(Int64Case{"BeyondInt", "2147483648", 2147483648},
                                           Int64Case{"Largest", "9223372036854775807", INT64_MAX},
                                           Int64Case{"Smallest", "-9223372036854775808", INT64_MIN},
                                           Int64Case{"TooLarge", "9223372036854775808",
                                                     std::nullopt},
                                           Int64Case{"TrailingLetters", "42x", std::nullopt}),
                         lvx::test::CaseName());

}  // namespace
