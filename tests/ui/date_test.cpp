#include <cmath>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "ui/date.h"

namespace {

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<ui::Date> expected;
};

void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

class DateParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DateParse, AcceptsOnlyRealCalendarDaysAsDayMonthYear) {
    EXPECT_EQ(ui::Date::Parse(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DateParse,
    ::testing::Values(ParseCase{"TwoDigitDayAndMonth", "05/11/2024", ui::Date{2024, 11, 5}},
                      ParseCase{"OneDigitDayAndMonth", "5/1/2024", ui::Date{2024, 1, 5}},
                      ParseCase{"LeapDay", "29/02/2024", ui::Date{2024, 2, 29}},
                      ParseCase{"LeapDayOfACommonYear", "29/02/2023", std::nullopt},
                      ParseCase{"LeapDayOfACenturyYear", "29/02/1900", std::nullopt},
                      ParseCase{"ThirtyFirstOfApril", "31/04/2024", std::nullopt},
                      ParseCase{"MonthThirteen", "01/13/2024", std::nullopt},
                      ParseCase{"DayZero", "00/01/2024", std::nullopt},
                      ParseCase{"TwoDigitYear", "01/01/24", std::nullopt},
                      ParseCase{"OtherSeparator", "01-01-2024", std::nullopt},
                      ParseCase{"Letters", "ab/cd/efgh", std::nullopt},
                      ParseCase{"Empty", "", std::nullopt},
                      ParseCase{"TrailingBlank", "01/01/2024 ", std::nullopt}),
    lvx::test::CaseName());

struct SerialCase {
    const char* name;
    ui::Date date;
    double serial;
};

void PrintTo(const SerialCase& row, std::ostream* out) {
    *out << row.name;
}

class DateSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(DateSerial, CountsDaysFromTheThirtiethOfDecember1899) {
    const SerialCase& c = GetParam();
    EXPECT_EQ(c.date.ToSerial(), c.serial);
    EXPECT_EQ(ui::Date::FromSerial(c.serial), c.date);
    // The time of day is dropped; before the epoch it counts away from it too.
    EXPECT_EQ(ui::Date::FromSerial(c.serial + std::copysign(0.75, c.serial)), c.date);
}

INSTANTIATE_TEST_SUITE_P(Days, DateSerial,
                         ::testing::Values(SerialCase{"Epoch", {1899, 12, 30}, 0},
                                           SerialCase{"DayBeforeTheEpoch", {1899, 12, 29}, -1},
                                           SerialCase{"FirstOf1900", {1900, 1, 1}, 2},
                                           SerialCase{"FirstOf2024", {2024, 1, 1}, 45292},
                                           SerialCase{"LeapDay2000", {2000, 2, 29}, 36585}),
                         lvx::test::CaseName());

TEST(DateText, IsDayMonthYearWithLeadingZeros) {
    EXPECT_EQ((ui::Date{2024, 3, 7}).ToText(), "07/03/2024");
    EXPECT_EQ(ui::Date::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(ui::Date::DaysInMonth(2100, 2), 28);
}

}  // namespace
