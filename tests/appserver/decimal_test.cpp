#include <gtest/gtest.h>

#include <limits>

#include "appserver/calendar.h"
#include "appserver/text.h"

namespace {

using appserver::CivilDate;

TEST(CivilDate, AutomationSerialsRoundTrip) {
    EXPECT_EQ(CivilDate::FromSerial(0)->ToIso(), "1899-12-30");
    EXPECT_EQ(CivilDate::FromSerial(46356.0)->ToIso(), "2026-11-30");
    EXPECT_EQ((CivilDate{2026, 11, 30}.ToSerial()), 46356.0);
    // The time of day is dropped, also before the epoch.
    EXPECT_EQ(CivilDate::FromSerial(46356.99)->ToIso(), "2026-11-30");
    // -1.5 is noon of the day before the epoch; -0.5 is noon of the epoch's own day.
    EXPECT_EQ(CivilDate::FromSerial(-1.5)->ToIso(), "1899-12-29");
    EXPECT_EQ(CivilDate::FromSerial(-0.5)->ToIso(), "1899-12-30");
    EXPECT_FALSE(CivilDate::FromSerial(1e300).has_value());
    EXPECT_FALSE(CivilDate::FromSerial(std::numeric_limits<double>::quiet_NaN()).has_value());
}

TEST(CivilDate, IsoTextIsCheckedAndAnyTimeIgnored) {
    EXPECT_EQ(CivilDate::FromIso("2024-02-29 10:00:00")->ToIso(), "2024-02-29");
    EXPECT_FALSE(CivilDate::FromIso("2023-02-29").has_value());
    EXPECT_FALSE(CivilDate::FromIso("30/11/2026").has_value());
    EXPECT_FALSE(CivilDate::FromIso("2026-1-30").has_value());
}

TEST(Text, WireTextIsValidUtf8CutAtCharacters) {
    EXPECT_EQ(appserver::ToWireText("Filial São João", 12), "Filial São J");
    EXPECT_EQ(appserver::ToWireText("caf\xE9", 10), "caf\xEF\xBF\xBD");  // Latin-1 é
    EXPECT_TRUE(appserver::IsValidUtf8(appserver::ToWireText("\xC3", 5)));
    EXPECT_EQ(appserver::ToWireText("a\xFF"
                                    "bcd",
                                    3),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(Text, NamesSortWithoutRegardToAccentsOrCase) {
    using appserver::NameSortKey;
    EXPECT_LT(NameSortKey("Água Sanitária"), NameSortKey("Arroz"));
    EXPECT_LT(NameSortKey("arroz"), NameSortKey("Bolacha"));
    EXPECT_LT(NameSortKey("Óleo"), NameSortKey("Pão"));
    EXPECT_NE(NameSortKey("Óleo"), NameSortKey("Oleo"));
}

TEST(Text, ConstantTimeEqualsComparesWholeTexts) {
    EXPECT_TRUE(appserver::ConstantTimeEquals("Bearer abc", "Bearer abc"));
    EXPECT_FALSE(appserver::ConstantTimeEquals("Bearer abc", "Bearer abcd"));
    EXPECT_FALSE(appserver::ConstantTimeEquals("Bearer abd", "Bearer abc"));
    EXPECT_FALSE(appserver::ConstantTimeEquals("", "x"));
}

}  // namespace
