/*
 * Checks what the screen makes of a loaded closing: totals, placeholder, status tooltip, printed
 * report, spreadsheet, help text and row action. The usual path is to set the table for
 * GetFechamentos, reload with Verify, and then read the grid or what RecordingPlatform collected
 * in place of real output. Setting an answer changes nothing on the screen until the next Verify.
 * Expected figures follow from the seeds given to ClosingTable.
 */
#include <gtest/gtest.h>

#include <variant>

#include "tests/screen/screen_fixture.h"
#include "ui/grid_text.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

using Workspace = ScreenTest;

// Values whose binary sums drift: 0.1 + 0.2 and friends.
proto::Table Closing(const std::vector<double>& seeds) {
    std::vector<ClosingRow> rows;
    for (double seed : seeds) {
        ClosingRow row("Produto", std::string("D"));
        row.seed = seed;
        rows.push_back(row);
    }
    return ClosingTable(rows);
}

// Turns a column without a total into "none", so one text comparison covers summed and unsummed
// columns alike.
std::string Total(const ui::DataGrid& grid, int column) {
    const auto total = ui::ColumnTotal(grid, column);
    return total ? total->ToString(2) : "none";
}

TEST_F(Workspace, TotalsLineSumsTheValueColumnsOfTheLoadedRowsExactly) {
    // Rows carry 100, 60, 32 and 128 times their seed as values (ClosingTable).
    Answer("GetFechamentos", Closing({0.001, 0.002, 0.1003}));
    Verify();
    const ui::DataGrid& grid = Screen().dbgPadrao();
    EXPECT_EQ(Total(grid, 2), "10.33");  // Saldo Inicial: 0.1 + 0.2 + 10.03
    EXPECT_EQ(Total(grid, 4), "6.20");   // Valor Entradas
    // Shows that unrounded values are summed: rounding each cell first would give 0.03 + 0.06 +
    // 3.21 = 3.30.
    EXPECT_EQ(Total(grid, 7), "3.31");   // Valor Saídas: 0.032 + 0.064 + 3.2096
    EXPECT_EQ(Total(grid, 9), "13.22");  // Saldo Final
    for (int column : {0, 1, 3, 5, 6, 8}) {
        EXPECT_EQ(Total(grid, column), "none") << column;
    }

    // A second load must replace the totals: 32 + 64 = 96.00, with nothing carried over from the
    // first three rows.
    Answer("GetFechamentos", Closing({1, 2}));
    Verify();
    EXPECT_EQ(Total(grid, 7), "96.00");
    // std::locale throws when the system lacks this locale, so the machine running the test needs
    // pt_BR.UTF-8 installed.
    EXPECT_EQ(ui::TotalsLine(grid, std::locale("pt_BR.UTF-8"))[7], "96,00");
}

// Goes through three states of the same grid: before a request, after an answer without rows, and
// after one with a row. The last step proves that the placeholder is taken away again.
TEST_F(Workspace, AnEmptyMonthSaysSoInsteadOfSummingNothing) {
    const ui::DataGrid& grid = Screen().dbgPadrao();
    EXPECT_EQ(grid.Placeholder(), "");  // nothing asked yet
    Answer("GetFechamentos", ClosingTable({}));
    Verify();
    EXPECT_EQ(grid.Placeholder(), "Nenhum produto com saldo ou movimento neste mês.");
    EXPECT_TRUE(ui::TotalsLine(grid).empty());
    EXPECT_EQ(StatusLine(), "Status - Não Contabilizado");

    Answer("GetFechamentos", Closing({1}));
    Verify();
    EXPECT_EQ(grid.Placeholder(), "");
    EXPECT_EQ(ui::TotalsLine(grid).size(), 10u);
}

TEST_F(Workspace, StatusLineTooltipNamesTheMonthsBatch) {
    Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("L")}}));
    Verify();
    EXPECT_EQ(Screen().StatusText().Hint(), "Lote contábil do mês: L1");
    // This row has no status, so ClosingTable gives it no batch code either, and the tooltip of
    // the previous load has to be cleared.
    Answer("GetFechamentos", ClosingTable({{"Arroz"}}));
    Verify();
    EXPECT_EQ(Screen().StatusText().Hint(), "");
}

TEST_F(Workspace, PrintPreviewsTheClosingWithItsHeading) {
    Answer("GetFechamentos",
           ClosingTable({{"Arroz", std::string("D")}, {"Feijão", std::string("D")}}));
    Verify();
    ASSERT_TRUE(Screen().sbtImprimir().Enabled());
    Click(Screen().sbtImprimir());
    // An ASSERT rather than an EXPECT, because the next line indexes the first report and must not
    // run without one.
    ASSERT_EQ(platform.reports.size(), 1u);
    const ui::Report& report = platform.reports[0];
    EXPECT_EQ(report.title, "Fechamento de Custo Médio Contábil (Lvx47520)");
    EXPECT_EQ(report.heading,
              (std::vector<std::string>{
                  "Filial: 0001 - Matriz São Paulo", "Mês de fechamento: 11/2026",
                  "Status - Lote Contábil gerado e ainda não contabilizado   Lote: L1"}));
    // The product's code first, then the grid's ten columns.
    ASSERT_EQ(report.columns.size(), 11u);
    EXPECT_EQ(report.columns[0].title, "Código");
    EXPECT_EQ(report.columns[1].title, "Produto");
    // The leading code column shifts the rest by one: report column 8 is grid column 7, the one
    // totalled as Valor Saídas above.
    EXPECT_EQ(report.columns[8].title, "Valor Saídas");
    ASSERT_EQ(report.rows.size(), 2u);
    // The two products have different codes, so this holds only while the dataset stands on its
    // first record after printing.
    EXPECT_EQ(report.rows[0][0],
              Screen().cdsFechaCustMedCtbl().FieldByName("CDPRODUTO").AsString());
    EXPECT_EQ(report.rows[0][1], "Arroz");
    EXPECT_EQ(report.totals.size(), 11u);
    EXPECT_EQ(report.totals[0], "Total");
    // rfind with position 0 is a prefix test; the text after the prefix is left unchecked and only
    // shown on failure.
    EXPECT_EQ(report.printed.rfind("Impresso em ", 0), 0u) << report.printed;
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(Workspace, ExportWritesTheClosingAsASpreadsheetOnceItHasRows) {
    EXPECT_FALSE(Screen().sbtExportar().Enabled());
    Answer("GetFechamentos", Closing({1, 2}));
    Verify();
    ASSERT_TRUE(Screen().sbtExportar().Enabled());
    Click(Screen().sbtExportar());
    ASSERT_EQ(platform.sheets.size(), 1u);
    const ui::Sheet& sheet = platform.sheets[0];
    EXPECT_EQ(platform.sheetNames[0], "Fechamento de Custo Médio Contábil.xlsx");
    EXPECT_EQ(sheet.name, "Lvx47520");
    EXPECT_EQ(sheet.title, "Fechamento de Custo Médio Contábil (Lvx47520)");
    EXPECT_EQ(sheet.heading[0], "Filial: 0001 - Matriz São Paulo");
    ASSERT_EQ(sheet.columns.size(), 11u);
    EXPECT_EQ(sheet.columns[0].title, "Código");
    EXPECT_FALSE(sheet.columns[0].numeric);
    EXPECT_TRUE(sheet.columns[8].summed);  // Valor Saídas
    EXPECT_FALSE(sheet.columns[7].summed);
    ASSERT_EQ(sheet.rows.size(), 2u);
    // The second row has seed 2, so its value is 32 * 2 = 64.00, and the total adds the first
    // row's 32. std::get also fails the test if the cell holds something other than a Decimal.
    EXPECT_EQ(std::get<common::Decimal>(sheet.rows[1][8]).ToString(2), "64.00");
    EXPECT_EQ(sheet.totals[8]->ToString(2), "96.00");
}

TEST_F(Workspace, HelpExplainsEveryKeyColoursBatchesTheReportAndTheExports) {
    Click(Screen().sbtAjuda());
    ASSERT_EQ(platform.messages.size(), 1u);
    const std::string& help = platform.messages[0];
    for (const char* part :
         {"Fechamento de Custo Médio Contábil (Lvx47520)", "F4", "F5", "F6", "F7", "Ctrl+P",
          "Ctrl+Shift+E", "Ctrl+Shift+S", "Ctrl+C", "Enter", "Esc", "Verde", "Azul", "Gerar lote",
          "Cancelar lote", "Relatório", "Planilha", "código do produto", "fórmulas de soma"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
    }
}

TEST_F(Workspace, MovementsAreNotOfferedByAServerWithoutThem) {
    Answer("GetFechamentos", ClosingTable({{"Arroz"}}));
    Verify();
    EXPECT_FALSE(Screen().dbgPadrao().HasRowAction());
    // The row is activated directly although no action is offered, to show that even then no
    // request leaves and no window opens. The method list in ScreenTest::ChooseServer leaves
    // GetMovimentos out, which is what this test depends on.
    ui::Dispatcher::Run([&] { Screen().dbgPadrao().ActivateRow(); });
    EXPECT_TRUE(Calls("GetMovimentos").empty());
    EXPECT_EQ(Screen().frmMovimentos(), nullptr);
}

}  // namespace
}  // namespace lvx::test
