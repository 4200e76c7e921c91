#include <locale>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "ui/format.h"

namespace {

struct FormatCase {
    const char* name;
    const char* locale;
    double value;
    const char* format;
    const char* expected;
};

void PrintTo(const FormatCase& row, std::ostream* out) {
    *out << row.name;
}

class FormatNumber : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatNumber, UsesTheSeparatorsOfTheLocale) {
    const FormatCase& c = GetParam();
    const std::locale locale(c.locale);
    EXPECT_EQ(ui::FormatNumber(c.value, c.format, locale), c.expected);
}

constexpr const char* kBr = "pt_BR.UTF-8";
constexpr const char* kUs = "en_US.UTF-8";
constexpr const char* kMoney = "#,##0.00";

INSTANTIATE_TEST_SUITE_P(
    Locales, FormatNumber,
    ::testing::Values(
        FormatCase{"BrThousands", kBr, 1234.5, kMoney, "1.234,50"},
        FormatCase{"UsThousands", kUs, 1234.5, kMoney, "1,234.50"},
        FormatCase{"BrNegative", kBr, -1234.5, kMoney, "-1.234,50"},
        FormatCase{"UsNegative", kUs, -1234.5, kMoney, "-1,234.50"},
        FormatCase{"BrZero", kBr, 0.0, kMoney, "0,00"},
        FormatCase{"UsZero", kUs, 0.0, kMoney, "0.00"},
        FormatCase{"BrBelowOneThousand", kBr, 999.999, kMoney, "1.000,00"},
        FormatCase{"BrHalfUpOnTheShortestForm", kBr, 2.675, kMoney, "2,68"},
        FormatCase{"UsHalfUpOnTheShortestForm", kUs, 1.005, kMoney, "1.01"},
        FormatCase{"BrHalfAwayFromZeroWhenNegative", kBr, -2.675, kMoney, "-2,68"},
        FormatCase{"BrBelowHalfRoundsDown", kBr, 2.674999, kMoney, "2,67"},
        FormatCase{"BrTinyNegativeIsZero", kBr, -0.001, kMoney, "0,00"},
        FormatCase{"BrBillionsAreExact", kBr, 1234567890.12, kMoney, "1.234.567.890,12"},
        FormatCase{"UsBillionsAreExact", kUs, 1e9, kMoney, "1,000,000,000.00"},
        FormatCase{"BrCarryIntoANewGroup", kBr, 999999.995, kMoney, "1.000.000,00"},
        FormatCase{"BrNoGroupingWithoutComma", kBr, 1234.5, "0.00", "1234,50"},
        FormatCase{"BrNoDecimals", kBr, 1234.5, "#,##0", "1.235"},
        FormatCase{"BrEmptyFormatIsTheShortestForm", kBr, 1234.25, "", "1234,25"},
        // Locales that group no numbers still get the thousands the format asks for.
        FormatCase{"CGroupsByThree", "C", 1234567.891, kMoney, "1,234,567.89"},
        FormatCase{"PosixNegative", "POSIX", -1234.5, kMoney, "-1,234.50"},
        FormatCase{"PtPtHasNoGroupSeparator", "pt_PT.UTF-8", 1234567.89, kMoney, "1,234,567.89"},
        FormatCase{"CWithoutCommaKeepsTheLocalePoint", "C", 1234.5, "0.00", "1234.50"},
        // Three digits a group, whatever other grouping the locale has.
        FormatCase{"IndianLocaleGroupsByThree", "en_IN", 12345678.0, kMoney, "12,345,678.00"},
        FormatCase{"SwissApostrophe", "de_CH.UTF-8", 1234567.5, kMoney, "1'234'567.50"}),
    lvx::test::CaseName());

TEST(UserLocale, IsWhatTheApplicationSets) {
    const std::locale before = ui::UserLocale();
    ui::SetUserLocale(std::locale("pt_BR.UTF-8"));
    EXPECT_EQ(ui::FormatNumber(1234.5, "#,##0.00"), "1.234,50");
    ui::SetUserLocale(before);
}

}  // namespace
