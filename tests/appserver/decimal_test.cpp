#include <gtest/gtest.h>

#include "appserver/text.h"

namespace {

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
