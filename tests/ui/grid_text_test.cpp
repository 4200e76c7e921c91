#include <gtest/gtest.h>

#include <cstdint>
#include <locale>
#include <memory>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/grid_text.h"
#include "ui/table.h"

namespace {

std::locale Locale(const char* name) {
    return std::locale(name);
}

// A grid over two text and two number columns, the numbers summed in its totals line.
class GridText : public testing::Test {
protected:
    void SetUp() override {
        table = &form.AddComponent(std::make_unique<ui::Table>("cdsItens"));
        table->AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
        table->AddField({"QTSALDO", ui::FieldType::Float, 0, "Quantidade", true, "#,##0.00"});
        table->AddField({"VRSALDO", ui::FieldType::Float, 0, "Saldo; Final", true, "#,##0.00"});
        auto& source = form.AddComponent(std::make_unique<ui::DataSource>("dtsItens", table));
        grid = &form.Add(std::make_unique<ui::DataGrid>("dbgItens"));
        grid->SetSource(&source);
        grid->SetColumns({{"NMPRODUTO", 200, ""}, {"QTSALDO", 90, ""}, {"VRSALDO", 90, ""}});
        grid->SetTotalFields({"VRSALDO"});
        ui::Dataset data;
        data.columns = {{"NMPRODUTO", ui::FieldType::Text, 50},
                        {"QTSALDO", ui::FieldType::Float, 0},
                        {"VRSALDO", ui::FieldType::Float, 0}};
        data.rows = {{std::string("Parafuso \"M6\"; aço"), 1500.5, 15274.1},
                     {std::string("Porca\tsextavada"), 2.0, 0.2},
                     {std::string("Arruela"), ui::Variant(), 1234567.7}};
        table->Load(data);
    }

    ui::Form form{"frmItens"};
    ui::Table* table = nullptr;
    ui::DataGrid* grid = nullptr;
};

TEST_F(GridText, TotalsLineSumsTheTotalFieldsExactly) {
    EXPECT_EQ(ui::ColumnTotal(*grid, 2)->ToString(2), "1249842.00");
    EXPECT_FALSE(ui::ColumnTotal(*grid, 1).has_value());
    EXPECT_EQ(ui::TotalsLine(*grid, Locale("pt_BR.UTF-8")),
              (std::vector<std::string>{"Total", "", "1.249.842,00"}));
    EXPECT_EQ(ui::TotalsLine(*grid, Locale("en_US.UTF-8")),
              (std::vector<std::string>{"Total", "", "1,249,842.00"}));

    table->Load({table->Columns(), {}});
    EXPECT_EQ(ui::TotalsLine(*grid, Locale("en_US.UTF-8")),
              (std::vector<std::string>{"Total", "", "0.00"}));
    table->Close();
    EXPECT_EQ(ui::TotalsLine(*grid, Locale("en_US.UTF-8")),
              (std::vector<std::string>{"Total", "", ""}));
    grid->SetTotalFields({});
    EXPECT_TRUE(ui::TotalsLine(*grid).empty());
}

TEST_F(GridText, SelectionIsTabSeparatedWithTitlesAndPlainNumbers) {
    EXPECT_EQ(ui::SelectionText(*grid, {0, 1}, {2, 0}, Locale("pt_BR.UTF-8")),
              "Saldo; Final\tProduto\r\n"
              "15274,1\tParafuso \"M6\"; aço\r\n"
              "0,2\tPorca sextavada\r\n");
    EXPECT_EQ(ui::SelectionText(*grid, {2}, {1, 2}, Locale("en_US.UTF-8")),
              "Quantidade\tSaldo; Final\r\n"
              "\t1234567.7\r\n");
}

TEST_F(GridText, CsvFollowsTheLocalesSeparators) {
    EXPECT_EQ(ui::CsvText(*grid, Locale("pt_BR.UTF-8")),
              "\xEF\xBB\xBF"
              "Produto;Quantidade;\"Saldo; Final\"\r\n"
              "\"Parafuso \"\"M6\"\"; aço\";1500,5;15274,1\r\n"
              "Porca\tsextavada;2;0,2\r\n"
              "Arruela;;1234567,7\r\n");
    EXPECT_EQ(ui::CsvText(*grid, Locale("en_US.UTF-8")),
              "\xEF\xBB\xBF"
              "Produto,Quantidade,Saldo; Final\r\n"
              "\"Parafuso \"\"M6\"\"; aço\",1500.5,15274.1\r\n"
              "Porca\tsextavada,2,0.2\r\n"
              "Arruela,,1234567.7\r\n");
}

TEST_F(GridText, ReportHoldsTheGridAsShown) {
    const std::locale saved = ui::UserLocale();
    ui::SetUserLocale(Locale("pt_BR.UTF-8"));
    const ui::Report report = ui::GridReport(*grid, "Itens", {"Filial: 0001"}, "Impresso em hoje");
    ui::SetUserLocale(saved);
    ASSERT_EQ(report.columns.size(), 3u);
    EXPECT_EQ(report.columns[2].title, "Saldo; Final");
    EXPECT_EQ(report.columns[2].width, 90);
    EXPECT_TRUE(report.columns[2].numeric);
    EXPECT_FALSE(report.columns[0].numeric);
    ASSERT_EQ(report.rows.size(), 3u);
    EXPECT_EQ(report.rows[0],
              (std::vector<std::string>{"Parafuso \"M6\"; aço", "1.500,50", "15.274,10"}));
    EXPECT_EQ(report.totals, (std::vector<std::string>{"Total", "", "1.249.842,00"}));
    EXPECT_EQ(ui::Report::PageText(2, 3), "Página 2 de 3");
}

// The width of a number column for the rows loaded: what its widest value and its total need,
// never less than the definition's. The ruler counts 6 pixels a character in the cells, 7 in
// the bold totals line.
struct WidthCase {
    const char* name;
    std::vector<ui::Variant> values;
    bool summed;  // in the totals line
    int defined;  // the definition's width; -1: the grid's default (64)
    int expected;
};

TEST(FittedColumnWidths, WidenNumberColumnsToTheirWidestValueAndTotalOnly) {
    const std::vector<WidthCase> cases = {
        {"9.999,99 fits", {9999.99, 12.5}, false, 60, 60},
        {"1.234.567,89 widens", {1234567.89, 12.5}, false, 60, 12 * 6},
        {"the most negative value is the widest", {-1234567.89, 7654321.0}, false, 60, 13 * 6},
        {"a total that fits", {9999.99}, true, 60, 60},
        {"the total widens", {600000.0, 600000.0}, true, 60, 12 * 7},
        {"a wide value beside a narrow total", {-1234567.89, 1234567.0}, true, 60, 13 * 6},
        {"rounding adds a digit", {9999.999}, false, 40, 9 * 6},
        {"the default width holds", {1.0}, false, -1, 64},
        {"no rows", {}, true, 60, 60},
        {"nulls only", {ui::Variant(), ui::Variant()}, true, 60, 60},
    };
    const std::locale saved = ui::UserLocale();
    ui::SetUserLocale(Locale("pt_BR.UTF-8"));
    for (const WidthCase& c : cases) {
        SCOPED_TRACE(c.name);
        ui::Form form("frmItens");
        auto& table = form.AddComponent(std::make_unique<ui::Table>("cdsItens"));
        table.AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
        table.AddField({"VRSALDO", ui::FieldType::Float, 0, "Saldo", true, "#,##0.00"});
        table.AddField({"QTITENS", ui::FieldType::Integer, 0, "Itens", true, ""});
        auto& source = form.AddComponent(std::make_unique<ui::DataSource>("dtsItens", &table));
        auto& grid = form.Add(std::make_unique<ui::DataGrid>("dbgItens"));
        grid.SetSource(&source);
        grid.SetColumns({{"NMPRODUTO", 30, ""}, {"VRSALDO", c.defined, ""}, {"QTITENS", 20, ""}});
        if (c.summed) {
            grid.SetTotalFields({"VRSALDO"});
        }
        ui::Dataset data;
        data.columns = {{"NMPRODUTO", ui::FieldType::Text, 50},
                        {"VRSALDO", ui::FieldType::Float, 0},
                        {"QTITENS", ui::FieldType::Integer, 0}};
        for (const ui::Variant& value : c.values) {
            data.rows.push_back(
                {std::string("Parafuso sextavado de aço inox"), value, std::int64_t{123456}});
        }
        table.Load(data);

        const std::vector<int> widths = ui::FittedColumnWidths(
            grid, ui::TotalsLine(grid),
            [](const std::string& text) { return static_cast<int>(text.size()) * 6; },
            [](const std::string& text) { return static_cast<int>(text.size()) * 7; });

        // Texts keep their width however long; integers show plain and widen too.
        const int integers = c.values.empty() ? 20 : 6 * 6;
        EXPECT_EQ(widths, (std::vector<int>{30, c.expected, integers}));
    }
    ui::SetUserLocale(saved);
}

}  // namespace
