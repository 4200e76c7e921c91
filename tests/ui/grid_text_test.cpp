#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <locale>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/grid_text.h"
#include "ui/spreadsheet.h"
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
        table->AddField({"CDPRODUTO", ui::FieldType::Text, 10, "", false, ""});
        table->AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
        table->AddField({"QTSALDO", ui::FieldType::Float, 0, "Quantidade", true, "#,##0.00"});
        table->AddField({"VRSALDO", ui::FieldType::Float, 0, "Saldo; Final", true, "#,##0.00"});
        auto& source = form.AddComponent(std::make_unique<ui::DataSource>("dtsItens", table));
        grid = &form.Add(std::make_unique<ui::DataGrid>("dbgItens"));
        grid->SetSource(&source);
        grid->SetColumns({{"NMPRODUTO", 200, ""}, {"QTSALDO", 90, ""}, {"VRSALDO", 90, ""}});
        grid->SetTotalFields({"VRSALDO"});
        data.columns = {{"CDPRODUTO", ui::FieldType::Text, 10},
                        {"NMPRODUTO", ui::FieldType::Text, 50},
                        {"QTSALDO", ui::FieldType::Float, 0},
                        {"VRSALDO", ui::FieldType::Float, 0}};
        data.rows = {{std::string("00017"), std::string("Parafuso \"M6\"; aço"), 1500.5, 15274.1},
                     {std::string("00018"), std::string("Porca\tsextavada"), 2.0, 0.2},
                     {std::string("00020"), std::string("Arruela"), ui::Variant(), 1234567.7}};
        table->Load(data);
    }

    ui::Dataset data;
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

    // Without rows there is nothing to sum, and the grid says why instead.
    EXPECT_EQ(grid->Placeholder(), "");
    grid->SetEmptyText("Nenhum item.");
    EXPECT_EQ(grid->Placeholder(), "");
    table->Load({table->Columns(), {}});
    EXPECT_TRUE(ui::TotalsLine(*grid).empty());
    EXPECT_EQ(grid->Placeholder(), "Nenhum item.");
    table->Close();
    EXPECT_TRUE(ui::TotalsLine(*grid).empty());
    EXPECT_EQ(grid->Placeholder(), "");
    grid->SetTotalFields({});
    table->Load(data);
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

TEST_F(GridText, CsvFollowsTheLocalesSeparatorsAndLeadsWithTheExportColumns) {
    EXPECT_EQ(ui::CsvText(*grid, Locale("pt_BR.UTF-8")),
              "\xEF\xBB\xBF"
              "Produto;Quantidade;\"Saldo; Final\"\r\n"
              "\"Parafuso \"\"M6\"\"; aço\";1500,5;15274,1\r\n"
              "Porca\tsextavada;2;0,2\r\n"
              "Arruela;;1234567,7\r\n");
    grid->SetExportLead({{"CDPRODUTO", 60, "Código"}});
    EXPECT_EQ(ui::CsvText(*grid, Locale("pt_BR.UTF-8")),
              "\xEF\xBB\xBF"
              "Código;Produto;Quantidade;\"Saldo; Final\"\r\n"
              "00017;\"Parafuso \"\"M6\"\"; aço\";1500,5;15274,1\r\n"
              "00018;Porca\tsextavada;2;0,2\r\n"
              "00020;Arruela;;1234567,7\r\n");
    grid->SetExportLead({});
    EXPECT_EQ(ui::CsvText(*grid, Locale("en_US.UTF-8")),
              "\xEF\xBB\xBF"
              "Produto,Quantidade,Saldo; Final\r\n"
              "\"Parafuso \"\"M6\"\"; aço\",1500.5,15274.1\r\n"
              "Porca\tsextavada,2,0.2\r\n"
              "Arruela,,1234567.7\r\n");
}

TEST_F(GridText, ReportHoldsTheCodeAndTheGridAsShown) {
    const std::locale saved = ui::UserLocale();
    ui::SetUserLocale(Locale("pt_BR.UTF-8"));
    grid->SetExportLead({{"CDPRODUTO", 60, "Código"}});
    const ui::Report report = ui::GridReport(*grid, "Itens", {"Filial: 0001"}, "Impresso em hoje");
    ui::SetUserLocale(saved);
    ASSERT_EQ(report.columns.size(), 4u);
    EXPECT_EQ(report.columns[0].title, "Código");
    EXPECT_EQ(report.columns[0].width, 60);
    EXPECT_EQ(report.columns[3].title, "Saldo; Final");
    EXPECT_EQ(report.columns[3].width, 90);
    EXPECT_TRUE(report.columns[3].numeric);
    EXPECT_FALSE(report.columns[1].numeric);
    ASSERT_EQ(report.rows.size(), 3u);
    EXPECT_EQ(report.rows[0],
              (std::vector<std::string>{"00017", "Parafuso \"M6\"; aço", "1.500,50", "15.274,10"}));
    // The caption goes under the code, the first column without a total.
    EXPECT_EQ(report.totals, (std::vector<std::string>{"Total", "", "", "1.249.842,00"}));
}

// A member of a zip file, as `unzip` reads it.
std::string Unzip(const std::string& file, const char* member) {
    const std::string command = "unzip -p '" + file + "' " + member;
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, n);
        }
        pclose(pipe);
    }
    return text;
}

// The element of the cell `ref` in a worksheet's XML; empty when the sheet has none.
std::string CellXml(const std::string& sheet, const std::string& ref) {
    std::smatch found;
    const std::regex cell("<c r=\"" + ref + "\"[^>]*?(/>|>.*?</c>)");
    return std::regex_search(sheet, found, cell) ? found.str() : std::string();
}

std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    std::vector<std::string> found;
    const std::regex expression(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), expression);
         it != std::sregex_iterator(); ++it) {
        found.push_back((*it)[1]);
    }
    return found;
}

// Even under a locale whose decimal separator is ",", which the writing library's printf
// would follow.
TEST_F(GridText, SpreadsheetHoldsTypedNumbersSumsAFrozenTitleRowAndAFilter) {
    const std::locale savedUser = ui::UserLocale();
    ui::SetUserLocale(Locale("pt_BR.UTF-8"));
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "pt_BR.UTF-8"), nullptr);
    grid->SetExportLead({{"CDPRODUTO", 60, "Código"}});
    ui::Sheet sheet = ui::GridSheet(*grid, "Itens (Lvx1)", {"Filial: 0001 - Matriz", "Lote: L1"});
    char folder[] = "/tmp/lvx-sheet-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string file = std::string(folder) + "/itens.xlsx";
    ui::WriteSpreadsheet(sheet, file);
    std::setlocale(LC_ALL, savedC.c_str());
    ui::SetUserLocale(savedUser);

    // Widths in characters: the wrapped title "Saldo;" / "Final" and its button, the widest
    // total "1.249.842,00", the longest name.
    ASSERT_EQ(sheet.columns.size(), 4u);
    EXPECT_EQ(sheet.columns[0].width, 8);
    EXPECT_EQ(sheet.columns[1].width, 19);
    EXPECT_EQ(sheet.columns[3].width, 13);
    EXPECT_EQ(sheet.columns[3].numberFormat, "#,##0.00");

    const std::string xml = Unzip(file, "xl/worksheets/sheet1.xml");
    const std::vector<std::string> strings =
        Matches(Unzip(file, "xl/sharedStrings.xml"), "<si><t[^>]*>([^<]*)</t></si>");
    const auto text = [&](const std::string& ref) {
        const std::vector<std::string> index = Matches(CellXml(xml, ref), "<v>([0-9]+)</v>");
        return index.size() == 1 && CellXml(xml, ref).find("t=\"s\"") != std::string::npos
                   ? strings.at(std::stoul(index[0]))
                   : "not a text: " + CellXml(xml, ref);
    };
    const auto number = [&](const std::string& ref) {
        const std::string cell = CellXml(xml, ref);
        const std::vector<std::string> value = Matches(cell, "<v>([^<]*)</v>");
        return cell.find("t=\"") == std::string::npos && value.size() == 1 ? value[0] : cell;
    };
    // The heading, a blank row, the titles, the rows, the totals.
    EXPECT_EQ(text("A1"), "Itens (Lvx1)");
    EXPECT_EQ(text("A2"), "Filial: 0001 - Matriz");
    EXPECT_EQ(text("A3"), "Lote: L1");
    EXPECT_EQ(text("A5"), "Código");
    EXPECT_EQ(text("D5"), "Saldo; Final");
    EXPECT_EQ(text("A6"), "00017");
    EXPECT_EQ(text("B6"), "Parafuso \"M6\"; aço");
    EXPECT_EQ(number("C6"), "1500.5");
    EXPECT_EQ(number("D6"), "15274.1");
    EXPECT_EQ(number("D7"), "0.2");
    EXPECT_EQ(CellXml(xml, "C8"), "");  // a null stays empty
    EXPECT_EQ(number("D8"), "1234567.7");
    EXPECT_EQ(text("A9"), "Total");
    EXPECT_NE(CellXml(xml, "D9").find("<f>SUM(D6:D8)</f><v>1249842</v>"), std::string::npos)
        << CellXml(xml, "D9");
    EXPECT_EQ(Matches(CellXml(xml, "C9"), "(<f>)"), std::vector<std::string>{});

    // Every number shows in the grid's format.
    const std::string styles = Unzip(file, "xl/styles.xml");
    const std::vector<std::string> formats = Matches(
        Matches(styles, "<cellXfs[^>]*>([^]*?)</cellXfs>").at(0), "<xf numFmtId=\"([0-9]+)\"");
    for (const char* ref : {"C6", "D6", "D8", "D9"}) {
        const std::vector<std::string> style = Matches(CellXml(xml, ref), " s=\"([0-9]+)\"");
        ASSERT_EQ(style.size(), 1u) << ref;
        const std::string id = formats.at(std::stoul(style[0]));
        EXPECT_EQ(Matches(styles, "<numFmt numFmtId=\"" + id + "\" formatCode=\"([^\"]*)\""),
                  std::vector<std::string>{"#,##0.00"})
            << ref;
    }
    // The rows above the first product stay in view; the filter covers titles and rows only.
    EXPECT_NE(xml.find("<pane ySplit=\"5\" topLeftCell=\"A6\" activePane=\"bottomLeft\" "
                       "state=\"frozen\"/>"),
              std::string::npos)
        << xml;
    EXPECT_NE(xml.find("<autoFilter ref=\"A5:D8\"/>"), std::string::npos) << xml;
    EXPECT_NE(Unzip(file, "xl/workbook.xml").find("<sheet name=\"dbgItens\""), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST_F(GridText, ASpreadsheetThatCannotBeWrittenSaysWhere) {
    const ui::Sheet sheet = ui::GridSheet(*grid, "Itens", {});
    EXPECT_THAT([&] { ui::WriteSpreadsheet(sheet, "/nonexistent-folder/itens.xlsx"); },
                testing::ThrowsMessage<std::runtime_error>(testing::StartsWith(
                    "Não foi possível salvar a planilha /nonexistent-folder/itens.xlsx.\n")));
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
