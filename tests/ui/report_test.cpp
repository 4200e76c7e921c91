#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/case_name.h"
#include "ui/report.h"

namespace {

// 5 units a character in the body font, 6 in bold; 2 of padding on each side of a cell, three
// lines a page.
ui::ReportRuler Ruler(double pageWidth) {
    const auto characters = [](const std::string& text) {
        double count = 0;
        for (const char c : text) {
            count += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
        }
        return count;
    };
    ui::ReportRuler ruler;
    ruler.body = [characters](const std::string& text) { return 5 * characters(text); };
    ruler.bold = [characters](const std::string& text) { return 6 * characters(text); };
    ruler.padding = 2;
    ruler.pageWidth = pageWidth;
    ruler.lineHeight = 10;
    ruler.rowsHeight = 30;
    return ruler;
}

// The code needs 40 (its title), the name 169 (its longest text), the value 52 (its total).
ui::Report Closing() {
    ui::Report report;
    report.columns = {{"Código", 60, false}, {"Produto", 216, false}, {"Valor Saídas", 69, true}};
    report.rows = {{"17", "Parafuso sextavado de aço inox M6", "1.261,80"},
                   {"18", "Porca", "15,00"}};
    report.totals = {"Total", "", "1.276,80"};
    return report;
}

struct PlanCase {
    const char* name;
    double pageWidth;
    std::vector<double> widths;
    std::vector<std::string> nameLines;  // of the long name
    double nameScale;
    std::vector<std::pair<int, int>> pages;
};

class ReportPlan : public testing::TestWithParam<PlanCase> {};

TEST_P(ReportPlan, CutsNoNameWhileThePageHasRoom) {
    const PlanCase& c = GetParam();
    const ui::ReportPlan plan = ui::PlanReport(Closing(), Ruler(c.pageWidth));
    ASSERT_EQ(plan.widths.size(), c.widths.size());
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
        EXPECT_NEAR(plan.widths[i], c.widths[i], 0.01) << i;
    }
    ASSERT_EQ(plan.lines.size(), 3u);  // two rows and the totals
    const ui::ReportPlan::Cell& name = plan.lines[0].cells[1];
    EXPECT_EQ(name.lines, c.nameLines);
    EXPECT_DOUBLE_EQ(name.scale, c.nameScale);
    EXPECT_EQ(plan.lines[0].height, static_cast<int>(c.nameLines.size()));
    // The short texts, the numbers and the totals stay whole, in the body's font.
    for (const ui::ReportPlan::Line& line : {plan.lines[1], plan.lines[2]}) {
        EXPECT_EQ(line.height, 1);
        for (const ui::ReportPlan::Cell& cell : line.cells) {
            EXPECT_EQ(cell.lines.size(), 1u);
            EXPECT_EQ(cell.scale, 1);
        }
    }
    EXPECT_EQ(plan.lines[2].cells[2].lines, std::vector<std::string>{"1.276,80"});
    EXPECT_EQ(plan.pages, c.pages);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ReportPlan,
    testing::Values(
        // 261 needed: what is left spreads over every column in proportion.
        PlanCase{"RoomSpreadsOverEveryColumn",
                 300,
                 {40 * 300 / 261.0, 169 * 300 / 261.0, 52 * 300 / 261.0},
                 {"Parafuso sextavado de aço inox M6"},
                 1,
                 {{0, 3}}},
        // The number keeps its 52 and the code its 40; the name gets the rest, 148: its 165
        // fit 144 in a font of 0.86 the size.
        PlanCase{"ANarrowPageShrinksTheNamesFont",
                 240,
                 {40, 148, 52},
                 {"Parafuso sextavado de aço inox M6"},
                 0.86,
                 {{0, 3}}},
        // 108 for the name: too little even for the smallest font, so it wraps, and its two
        // lines push the totals onto a second page.
        PlanCase{"ANarrowerPageWrapsTheName",
                 200,
                 {40, 108, 52},
                 {"Parafuso sextavado", "de aço inox M6"},
                 1,
                 {{0, 2}, {2, 3}}},
        // Not even the numbers and the titles fit: every column gives way alike.
        PlanCase{"NoRoomNarrowsEveryColumn",
                 100,
                 {40 * 100 / 261.0, 169 * 100 / 261.0, 52 * 100 / 261.0},
                 {"Parafuso", "sextavado de aço inox M6"},
                 1,
                 {{0, 2}, {2, 3}}}),
    lvx::test::CaseName());

TEST(ReportPlan, AnEmptyReportIsOnePage) {
    ui::Report report = Closing();
    report.rows.clear();
    report.totals.clear();
    const ui::ReportPlan plan = ui::PlanReport(report, Ruler(300));
    EXPECT_TRUE(plan.lines.empty());
    EXPECT_EQ(plan.pages, (std::vector<std::pair<int, int>>{{0, 0}}));
    EXPECT_EQ(ui::Report::PageText(2, 3), "Página 2 de 3");
}

}  // namespace
