#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/case_name.h"
#include "ui/grid_columns.h"

namespace {

// 6 pixels a character, 8 of margins.
int Ruler(const std::string& text) {
    return static_cast<int>(text.size()) * 6 + 8;
}

TEST(FitTitle, WrapsAtTheBlankThatBalancesTheLines) {
    const ui::TitleFit two = ui::FitTitle("Quantidade Inicial", Ruler);
    EXPECT_EQ(two.oneLine, 18 * 6 + 8);
    EXPECT_EQ(two.twoLines, 10 * 6 + 8);
    EXPECT_EQ(two.wrapped, "Quantidade\nInicial");
    EXPECT_EQ(ui::FitTitle("Custo Médio do Mês", Ruler).wrapped, "Custo Médio\ndo Mês");
    const ui::TitleFit one = ui::FitTitle("Produto", Ruler);
    EXPECT_EQ(one.twoLines, one.oneLine);
    EXPECT_EQ(one.wrapped, "Produto");
}

// A name that stretches (needs 216) and two figures (need 70 and 60) whose titles need 110 and
// 100 on one line, 68 and 62 on two.
struct ArrangeCase {
    const char* name;
    int room;
    std::vector<int> remembered;
    std::vector<int> widths;
    int titleLines;
};

class ArrangeColumns : public testing::TestWithParam<ArrangeCase> {};

TEST_P(ArrangeColumns, ShareTheRoomAsTheColumnsNeedAndTheUserLeftThem) {
    const ArrangeCase& c = GetParam();
    std::vector<ui::ColumnNeeds> columns = {
        {216, {56, 56, "Produto"}, c.remembered[0], true},
        {70, {110, 68, "Quantidade\nInicial"}, c.remembered[1], false},
        {60, {100, 62, "Saldo\nInicial"}, c.remembered[2], false},
    };
    const ui::ColumnArrangement arranged = ui::ArrangeColumns(columns, c.room);
    EXPECT_EQ(arranged.widths, c.widths);
    EXPECT_EQ(arranged.titleLines, c.titleLines);
}

INSTANTIATE_TEST_SUITE_P(
    Rooms, ArrangeColumns,
    testing::Values(
        // 216 + 70 + 62 = 348 needed; titles on one line take 78 more.
        ArrangeCase{"ASmallViewScrollsWithWrappedTitles", 300, {0, 0, 0}, {216, 70, 62}, 2},
        ArrangeCase{"TooLittleForOneLineTitlesGoesToTheName", 400, {0, 0, 0}, {268, 70, 62}, 2},
        ArrangeCase{
            "RoomPutsTheTitlesOnOneLineAndTheRestToTheName", 600, {0, 0, 0}, {390, 110, 100}, 1},
        // The user's widths win; the name gives or takes what they leave.
        ArrangeCase{"TheUsersFigureWidthsWin", 600, {0, 150, 40}, {410, 150, 40}, 2},
        // A name widened in a large window takes at most half of a small one (here what it
        // needs, more than half), then only what the figures leave.
        ArrangeCase{"ARememberedNameGivesWayToTheFigures", 400, {400, 0, 0}, {268, 70, 62}, 2},
        ArrangeCase{"ARememberedNameTakesHalfTheView", 600, {400, 200, 200}, {300, 200, 200}, 1},
        ArrangeCase{"ARememberedNameWithinHalfTheViewStays", 1000, {400, 0, 0}, {790, 110, 100}, 1},
        // Never narrower than the column needs, even in half of a tiny view.
        ArrangeCase{"ATinyViewKeepsWhatTheNameNeeds", 300, {400, 0, 0}, {216, 70, 62}, 2}),
    lvx::test::CaseName());

TEST(ShownOrder, RestoresTheUsersOrderForTheColumnsStillThere) {
    const std::vector<ui::GridColumn> columns = {{"NMPRODUTO", 216, ""},
                                                 {"QTSALDOINI", 92, ""},
                                                 {"VRSALDOINI", 65, ""},
                                                 {"VRSAIDAS", 69, ""}};
    EXPECT_EQ(ui::ShownOrder(columns, {}), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(ui::ShownOrder(columns, {"VRSAIDAS", "NMPRODUTO", "QTSALDOINI", "VRSALDOINI"}),
              (std::vector<int>{3, 0, 1, 2}));
    // A field the grid no longer has is passed over, one it has gained goes after, and a
    // repeated one counts once.
    EXPECT_EQ(ui::ShownOrder(columns, {"VRSAIDAS", "CDGONE", "VRSAIDAS", "NMPRODUTO", ""}),
              (std::vector<int>{3, 0, 1, 2}));
}

// Columns of 100: the name, a sum, a quantity, a sum; the view is 250 wide, "Total" needs 40.
struct CaptionCase {
    const char* name;
    int scrolled;
    std::optional<ui::ColumnSpan> place;
};

class TotalsCaption : public testing::TestWithParam<CaptionCase> {};

TEST_P(TotalsCaption, StaysInViewAsTheGridScrollsSideways) {
    const CaptionCase& c = GetParam();
    std::vector<ui::ColumnSpan> shown;
    for (int column = 0; column < 4; ++column) {
        shown.push_back({column, column * 100 - c.scrolled, 100});
    }
    const std::optional<ui::ColumnSpan> place =
        ui::PlaceTotalsCaption(shown, {false, true, false, true}, 250, 40);
    ASSERT_EQ(place.has_value(), c.place.has_value());
    if (place) {
        EXPECT_EQ(place->column, c.place->column);
        EXPECT_EQ(place->left, c.place->left);
        EXPECT_EQ(place->width, c.place->width);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scrolls, TotalsCaption,
    testing::Values(
        CaptionCase{"UnderTheNameAtFirst", 0, ui::ColumnSpan{0, 0, 100}},
        CaptionCase{"AtTheLeftEdgeWhileTheNameShows", 50, ui::ColumnSpan{0, 0, 50}},
        // Too little of the name left for the caption: the quantity takes it.
        CaptionCase{"UnderTheNextColumnWithoutASum", 80, ui::ColumnSpan{2, 120, 100}},
        CaptionCase{"UnderTheQuantityOnceTheNameIsGone", 150, ui::ColumnSpan{2, 50, 100}},
        CaptionCase{"TheLittleLeftOfTheQuantityRatherThanNothing", 290, ui::ColumnSpan{2, 0, 10}},
        CaptionCase{"NotWhenOnlySumsShow", 300, std::nullopt}),
    lvx::test::CaseName());

}  // namespace
