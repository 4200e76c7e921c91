#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>

#include "common/calendar.h"
#include "tests/support/case_name.h"

namespace common {

void PrintTo(const CivilDay& day, std::ostream* os) {
    *os << day.year << '-' << day.month << '-' << day.day;
}

}  // namespace common

namespace {

using common::CivilDay;

struct SerialCase {
    const char* name;
    CivilDay day;
    double serial;
};

class AutomationSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(AutomationSerial, CountsDaysFromTheThirtiethOfDecember1899BothWays) {
    const SerialCase& c = GetParam();
    EXPECT_EQ(common::SerialOfDay(c.day.year, c.day.month, c.day.day), c.serial);
    EXPECT_EQ(common::DayOfSerial(c.serial), c.day);
}

INSTANTIATE_TEST_SUITE_P(Days, AutomationSerial,
                         ::testing::Values(SerialCase{"Epoch", {1899, 12, 30}, 0},
                                           SerialCase{"DayBeforeTheEpoch", {1899, 12, 29}, -1},
                                           SerialCase{"FirstOf1900", {1900, 1, 1}, 2},
                                           SerialCase{"LeapDay2000", {2000, 2, 29}, 36585},
                                           SerialCase{"FirstOfNovember2026", {2026, 11, 1}, 46327},
                                           SerialCase{"FirstDayOfTheYear1", {1, 1, 1}, -693593},
                                           SerialCase{"FirstDayOfTheYear100", {100, 1, 1}, -657434},
                                           SerialCase{
                                               "LastDayOfTheYear9999", {9999, 12, 31}, 2958465}),
                         lvx::test::CaseName());

// The fraction is the time of day on both sides of the epoch: -1.25 is the day before it at
// 6 a.m., not two days before at 6 p.m.
struct TimeCase {
    const char* name;
    double serial;
    std::optional<CivilDay> day;
};

class AutomationTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AutomationTime, IsDroppedAndOnlyRealDaysComeBack) {
    EXPECT_EQ(common::DayOfSerial(GetParam().serial), GetParam().day);
}

INSTANTIATE_TEST_SUITE_P(
    Serials, AutomationTime,
    ::testing::Values(TimeCase{"LateOnTheFirstOfNovember2026", 46327.99, CivilDay{2026, 11, 1}},
                      TimeCase{"NoonOfTheEpoch", 0.5, CivilDay{1899, 12, 30}},
                      TimeCase{"NoonOfTheEpochWrittenNegative", -0.5, CivilDay{1899, 12, 30}},
                      TimeCase{"MorningOfTheDayBefore", -1.25, CivilDay{1899, 12, 29}},
                      TimeCase{"EveningOfTheLastDay", 2958465.99, CivilDay{9999, 12, 31}},
                      TimeCase{"EveningOfTheFirstDay", -693593.99, CivilDay{1, 1, 1}},
                      TimeCase{"YearZero", -693594, std::nullopt},
                      TimeCase{"YearTenThousand", 2958466, std::nullopt},
                      TimeCase{"Huge", 1e300, std::nullopt},
                      TimeCase{"HugeNegative", -1e300, std::nullopt},
                      TimeCase{"NotANumber", std::numeric_limits<double>::quiet_NaN(),
                               std::nullopt},
                      TimeCase{"Infinite", std::numeric_limits<double>::infinity(), std::nullopt}),
    lvx::test::CaseName());

struct DayCase {
    const char* name;
    int year;
    int month;
    int day;
    bool valid;
};

class CalendarDay : public ::testing::TestWithParam<DayCase> {};

TEST_P(CalendarDay, ExistsInTheYears1To9999) {
    const DayCase& c = GetParam();
    EXPECT_EQ(common::IsValidDay(c.year, c.month, c.day), c.valid);
}

INSTANTIATE_TEST_SUITE_P(Days, CalendarDay,
                         ::testing::Values(DayCase{"LeapDayOf2024", 2024, 2, 29, true},
                                           DayCase{"LeapDayOf2000", 2000, 2, 29, true},
                                           DayCase{"NoLeapDayIn2100", 2100, 2, 29, false},
                                           DayCase{"NoLeapDayIn2026", 2026, 2, 29, false},
                                           DayCase{"ThirtyFirstOfApril", 2026, 4, 31, false},
                                           DayCase{"ThirtyFirstOfDecember", 2026, 12, 31, true},
                                           DayCase{"DayZero", 2026, 1, 0, false},
                                           DayCase{"MonthZero", 2026, 0, 1, false},
                                           DayCase{"MonthThirteen", 2026, 13, 1, false},
                                           DayCase{"YearOne", 1, 1, 1, true},
                                           DayCase{"YearZero", 0, 1, 1, false},
                                           DayCase{"Year9999", 9999, 12, 31, true},
                                           DayCase{"Year10000", 10000, 1, 1, false}),
                         lvx::test::CaseName());

TEST(CalendarMonth, HasItsDaysAndAMonthThatDoesNotExistHasNone) {
    EXPECT_EQ(common::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(common::DaysInMonth(2100, 2), 28);
    EXPECT_EQ(common::DaysInMonth(2026, 4), 30);
    EXPECT_EQ(common::DaysInMonth(2026, 12), 31);
    EXPECT_EQ(common::DaysInMonth(2026, 0), 0);
    EXPECT_EQ(common::DaysInMonth(2026, 13), 0);
}

}  // namespace
