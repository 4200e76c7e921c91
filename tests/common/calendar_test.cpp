#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <ostream>
#include <string>

#include "common/calendar.h"
#include "tests/support/case_name.h"

namespace common {

void PrintTo(const Date& day, std::ostream* os) {
    *os << day.year << '-' << day.month << '-' << day.day;
}

}  // namespace common

namespace {

using common::Date;
using common::Month;

struct SerialCase {
    const char* name;
    Date day;
    double serial;
};

class AutomationSerial : public ::testing::TestWithParam<SerialCase> {};

TEST_P(AutomationSerial, CountsDaysFromTheThirtiethOfDecember1899BothWays) {
    const SerialCase& c = GetParam();
    EXPECT_EQ(c.day.ToSerial(), c.serial);
    EXPECT_EQ(Date::FromSerial(c.serial), c.day);
    // The time of day is dropped; before the epoch it counts away from it too.
    EXPECT_EQ(Date::FromSerial(c.serial + std::copysign(0.75, c.serial)), c.day);
}

INSTANTIATE_TEST_SUITE_P(Days, AutomationSerial,
                         ::testing::Values(SerialCase{"Epoch", {1899, 12, 30}, 0},
                                           SerialCase{"DayBeforeTheEpoch", {1899, 12, 29}, -1},
                                           SerialCase{"FirstOf1900", {1900, 1, 1}, 2},
                                           SerialCase{"FirstOf2024", {2024, 1, 1}, 45292},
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
    std::optional<Date> day;
};

class AutomationTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(AutomationTime, IsDroppedAndOnlyRealDaysComeBack) {
    EXPECT_EQ(Date::FromSerial(GetParam().serial), GetParam().day);
}

INSTANTIATE_TEST_SUITE_P(
    Serials, AutomationTime,
    ::testing::Values(TimeCase{"LateOnTheFirstOfNovember2026", 46327.99, Date{2026, 11, 1}},
                      TimeCase{"NoonOfTheEpoch", 0.5, Date{1899, 12, 30}},
                      TimeCase{"NoonOfTheEpochWrittenNegative", -0.5, Date{1899, 12, 30}},
                      TimeCase{"MorningOfTheDayBefore", -1.25, Date{1899, 12, 29}},
                      TimeCase{"EveningOfTheLastDay", 2958465.99, Date{9999, 12, 31}},
                      TimeCase{"EveningOfTheFirstDay", -693593.99, Date{1, 1, 1}},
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
    EXPECT_EQ((Date{c.year, c.month, c.day}.IsValid()), c.valid);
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
    EXPECT_EQ(Date::DaysInMonth(2024, 2), 29);
    EXPECT_EQ(Date::DaysInMonth(2100, 2), 28);
    EXPECT_EQ(Date::DaysInMonth(2026, 4), 30);
    EXPECT_EQ(Date::DaysInMonth(2026, 12), 31);
    EXPECT_EQ(Date::DaysInMonth(2026, 0), 0);
    EXPECT_EQ(Date::DaysInMonth(2026, 13), 0);
}

struct ParseCase {
    const char* name;
    const char* text;
    std::optional<Date> expected;
};

void PrintTo(const ParseCase& row, std::ostream* out) {
    *out << row.name;
}

class DateParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(DateParse, AcceptsOnlyRealCalendarDaysAsDayMonthYear) {
    EXPECT_EQ(Date::Parse(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DateParse,
    ::testing::Values(ParseCase{"TwoDigitDayAndMonth", "05/11/2024", Date{2024, 11, 5}},
                      ParseCase{"OneDigitDayAndMonth", "5/1/2024", Date{2024, 1, 5}},
                      ParseCase{"LeapDay", "29/02/2024", Date{2024, 2, 29}},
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

TEST(DateText, IsDayMonthYearWithLeadingZeros) {
    EXPECT_EQ((Date{2024, 3, 7}).ToText(), "07/03/2024");
}

TEST(DateIso, AutomationSerialsRoundTrip) {
    EXPECT_EQ(Date::FromSerial(0)->ToIso(), "1899-12-30");
    EXPECT_EQ(Date::FromSerial(46356.0)->ToIso(), "2026-11-30");
    EXPECT_EQ((Date{2026, 11, 30}.ToSerial()), 46356.0);
    // The time of day is dropped, also before the epoch.
    EXPECT_EQ(Date::FromSerial(46356.99)->ToIso(), "2026-11-30");
    // -1.5 is noon of the day before the epoch; -0.5 is noon of the epoch's own day.
    EXPECT_EQ(Date::FromSerial(-1.5)->ToIso(), "1899-12-29");
    EXPECT_EQ(Date::FromSerial(-0.5)->ToIso(), "1899-12-30");
    EXPECT_FALSE(Date::FromSerial(1e300).has_value());
    EXPECT_FALSE(Date::FromSerial(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(DateIso, IsCheckedAndAnyTimeIgnored) {
    EXPECT_EQ(Date::FromIso("2024-02-29 10:00:00")->ToIso(), "2024-02-29");
    EXPECT_FALSE(Date::FromIso("2023-02-29").has_value());
    EXPECT_FALSE(Date::FromIso("30/11/2026").has_value());
    EXPECT_FALSE(Date::FromIso("2026-1-30").has_value());
}

TEST(CalendarMonth, RunsFromItsFirstDayToItsLastAcrossTheYear) {
    EXPECT_EQ(Month::Of(Date{2024, 2, 10}).LastDay(), (Date{2024, 2, 29}));
    EXPECT_EQ(Month::Of(Date{2026, 11, 30}).FirstDay(), (Date{2026, 11, 1}));
    EXPECT_EQ((Month{2026, 12}.Next()), (Month{2027, 1}));
    EXPECT_EQ((Month{2027, 1}.Previous()), (Month{2026, 12}));
    EXPECT_EQ((Month{2026, 3}.ToText()), "03/2026");
}

}  // namespace
