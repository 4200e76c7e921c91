#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "ui/datasource.h"
#include "ui/table.h"

namespace {

using ui::DatasetColumn;
using ui::FieldType;
using ui::Variant;

ui::Dataset Closing(std::vector<std::vector<Variant>> rows) {
    return ui::Dataset{{{"CDFILIAL", FieldType::Text, 4},
                        {"QTSALDOINI", FieldType::Float, 0},
                        {"DTCOMPCTBL", FieldType::DateTime, 0},
                        {"STATUS", FieldType::Text, 8}},
                       std::move(rows)};
}

// The closing list in small: declared fields, a data source that logs what it reports.
class ClosingTable : public ::testing::Test {
protected:
    ClosingTable() {
        table.AddField({"CDFILIAL", FieldType::Text, 4, "", false, ""});
        table.AddField({"QTSALDOINI", FieldType::Float, 0, "Quantidade Inicial", true, "#,##0.00"});
        table.AddField({"DTCOMPCTBL", FieldType::DateTime, 0, "", false, ""});
        table.AddField({"STATUS", FieldType::Text, 8, "", false, ""});
        source.OnStateChange.Bind("dtsStateChange", [this](ui::Component&) {
            events.push_back(std::string("state:") + (table.Active() ? "open" : "closed"));
        });
        source.RecordChanged.Connect([this] { events.push_back("record"); });
    }

    void LoadTwoRows() {
        table.Load(
            Closing({{std::string("0001"), 1234.5, ui::DateTime{45292}, std::string("L")},
                     {std::string("0002"), std::int64_t{7}, ui::DateTime{45293}, Variant{}}}));
    }

    ui::Table table{"cdsFechaCustMedCtbl"};
    ui::DataSource source{"dtsFechaCustMedCtbl", &table};
    std::vector<std::string> events;
};

TEST_F(ClosingTable, LoadOpensOnTheFirstRowAndReportsTheStateOnce) {
    LoadTwoRows();
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.FieldByName("CDFILIAL").AsString(), "0001");
    EXPECT_EQ(events, (std::vector<std::string>{"state:open", "record"}));
}

TEST_F(ClosingTable, ReloadingAnOpenTableClosesThenOpens) {
    LoadTwoRows();
    events.clear();
    table.Load(Closing({{std::string("0003"), 1.0, ui::DateTime{1}, std::string("D")}}));
    EXPECT_EQ(events, (std::vector<std::string>{"state:closed", "record", "state:open", "record"}));
    EXPECT_EQ(table.RecordCount(), 1);
    EXPECT_EQ(table.FieldByName("STATUS").AsString(), "D");
}

TEST_F(ClosingTable, RowMovesAreRecordChangesNotStateChanges) {
    LoadTwoRows();
    events.clear();
    table.Next();
    EXPECT_FALSE(table.Eof());
    table.Next();  // at the last row: no move, end reached
    EXPECT_TRUE(table.Eof());
    table.Prior();
    table.Last();
    table.First();
    EXPECT_TRUE(table.Bof());
    EXPECT_EQ(events, (std::vector<std::string>{"record", "record", "record", "record"}));
}

TEST_F(ClosingTable, FieldsOfAClosedOrEmptyTableReadEmpty) {
    ui::Field& status = table.FieldByName("STATUS");
    ui::Field& quantity = table.FieldByName("QTSALDOINI");
    const auto expectEmpty = [&] {
        EXPECT_EQ(status.AsString(), "");
        EXPECT_TRUE(status.IsNull());
        EXPECT_EQ(quantity.DisplayText(), "");
        EXPECT_EQ(quantity.AsFloat(), 0.0);
    };
    expectEmpty();
    table.Load(Closing({}));
    EXPECT_TRUE(table.Active());
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.RecNo(), -1);
    expectEmpty();
    LoadTwoRows();
    table.Close();
    EXPECT_EQ(table.RecordCount(), 0);
    expectEmpty();
}

TEST_F(ClosingTable, FieldTexts) {
    LoadTwoRows();
    ui::Field& quantity = table.FieldByName("QTSALDOINI");
    ui::Field& status = table.FieldByName("STATUS");
    EXPECT_EQ(quantity.AsString(), "1234.5");
    EXPECT_EQ(table.FieldByName("DTCOMPCTBL").AsString(), "01/01/2024");
    EXPECT_EQ(quantity.Label(), "Quantidade Inicial");
    EXPECT_EQ(status.Label(), "STATUS");
    status.OnGetText.Bind("STATUSGetText", [](ui::Field& f, std::string& text, bool display) {
        EXPECT_TRUE(display);
        EXPECT_TRUE(text.empty());
        text = f.IsNull() ? "sem lote" : "lote " + f.AsString();
    });
    EXPECT_EQ(status.DisplayText(), "lote L");
    table.Next();
    EXPECT_EQ(status.DisplayText(), "sem lote");
    EXPECT_EQ(quantity.AsFloat(), 7.0);  // an integer column feeds the float field
}

TEST_F(ClosingTable, ReadRowSeesAnotherRowWithoutMovingOrReporting) {
    LoadTwoRows();
    events.clear();
    std::string second;
    table.ReadRow(1, [&] { second = table.FieldByName("CDFILIAL").AsString(); });
    EXPECT_EQ(second, "0002");
    EXPECT_EQ(table.RecNo(), 0);
    EXPECT_EQ(table.FieldByName("CDFILIAL").AsString(), "0001");
    EXPECT_TRUE(events.empty());
}

struct BadLoad {
    const char* name;
    std::vector<DatasetColumn> columns;
    const char* named;  // what the error names
};

void PrintTo(const BadLoad& row, std::ostream* out) {
    *out << row.name;
}

class ClosingTableBadLoad : public ClosingTable, public ::testing::WithParamInterface<BadLoad> {};

TEST_P(ClosingTableBadLoad, IsRefusedByNameAndKeepsTheEarlierContent) {
    LoadTwoRows();
    table.Next();
    events.clear();
    ui::Dataset bad{GetParam().columns, {}};
    try {
        table.Load(bad);
        FAIL() << "the load was accepted";
    } catch (const std::runtime_error& e) {
        // The user's sentence first, the technical detail on the line below it.
        const std::string text = e.what();
        const std::size_t detail = text.find('\n');
        ASSERT_NE(detail, std::string::npos) << text;
        EXPECT_EQ(text.substr(0, detail),
                  "Os dados recebidos não puderam ser carregados na lista.");
        EXPECT_NE(text.find("cdsFechaCustMedCtbl", detail), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().named, detail), std::string::npos) << text;
    }
    EXPECT_TRUE(table.Active());
    EXPECT_EQ(table.RecordCount(), 2);
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(table.FieldByName("CDFILIAL").AsString(), "0002");
    EXPECT_TRUE(events.empty());
}

INSTANTIATE_TEST_SUITE_P(Columns, ClosingTableBadLoad,
                         ::testing::Values(BadLoad{"MissingColumn",
                                                   {{"CDFILIAL", FieldType::Text, 4},
                                                    {"QTSALDOINI", FieldType::Float, 0},
                                                    {"STATUS", FieldType::Text, 8}},
                                                   "DTCOMPCTBL"},
                                           BadLoad{"TextIntoFloat",
                                                   {{"CDFILIAL", FieldType::Text, 4},
                                                    {"QTSALDOINI", FieldType::Text, 10},
                                                    {"DTCOMPCTBL", FieldType::DateTime, 0},
                                                    {"STATUS", FieldType::Text, 8}},
                                                   "QTSALDOINI"},
                                           BadLoad{"FloatIntoText",
                                                   {{"CDFILIAL", FieldType::Float, 0},
                                                    {"QTSALDOINI", FieldType::Float, 0},
                                                    {"DTCOMPCTBL", FieldType::DateTime, 0},
                                                    {"STATUS", FieldType::Text, 8}},
                                                   "CDFILIAL"},
                                           BadLoad{"TextIntoDateTime",
                                                   {{"CDFILIAL", FieldType::Text, 4},
                                                    {"QTSALDOINI", FieldType::Float, 0},
                                                    {"DTCOMPCTBL", FieldType::Text, 10},
                                                    {"STATUS", FieldType::Text, 8}},
                                                   "DTCOMPCTBL"}),
                         lvx::test::CaseName());

TEST_F(ClosingTable, ColumnsBindByNameInAnyOrderAndCase) {
    table.Load(ui::Dataset{
        {{"status", FieldType::Text, 30},
         {"EXTRA", FieldType::Boolean, 0},
         {"DtCompCtbl", FieldType::DateTime, 0},
         {"QTSALDOINI", FieldType::Integer, 0},
         {"CDFILIAL", FieldType::Text, 4}},
        {{std::string("mais de oito"), true, ui::DateTime{0}, std::int64_t{3}, std::string("9")}}});
    EXPECT_EQ(table.FieldByName("STATUS").AsString(), "mais de oito");
    EXPECT_EQ(table.FieldByName("QTSALDOINI").AsFloat(), 3.0);
    EXPECT_EQ(table.FieldByName("DTCOMPCTBL").AsString(), "30/12/1899");
}

TEST(UndeclaredTable, TakesTheColumnsEachLoadBrings) {
    ui::Table table("cdsVdLote");
    ui::DataSource source("dtsVdLote", &table);
    int stateChanges = 0;
    source.StateChanged.Connect([&] { ++stateChanges; });
    table.Load(ui::Dataset{{{"CDLOTE", FieldType::Text, 20}}, {{std::string("L1")}}});
    EXPECT_FALSE(table.IsEmpty());
    EXPECT_EQ(table.FieldByName("CDLOTE").AsString(), "L1");
    table.Load(ui::Dataset{{{"OUTRA", FieldType::Integer, 0}}, {}});
    EXPECT_TRUE(table.IsEmpty());
    EXPECT_EQ(table.FindField("CDLOTE"), nullptr);
    ASSERT_NE(table.FindField("OUTRA"), nullptr);
    EXPECT_EQ(stateChanges, 3);  // open; close and open again
    EXPECT_THROW(table.FieldByName("CDLOTE"), std::logic_error);
}

TEST(TableRows, ARowOfTheWrongWidthIsRefused) {
    ui::Table table("cdsVdLote");
    EXPECT_THROW(table.Load(ui::Dataset{{{"A", FieldType::Text, 1}, {"B", FieldType::Text, 1}},
                                        {{std::string("a")}}}),
                 std::runtime_error);
    EXPECT_FALSE(table.Active());
}

TEST(TableRows, ACellOfAnotherKindThanItsColumnIsRefused) {
    ui::Table table("cdsVdLote");
    EXPECT_THROW(table.Load(ui::Dataset{{{"QT", FieldType::Float, 0}}, {{std::string("1,5")}}}),
                 std::runtime_error);
    EXPECT_FALSE(table.Active());
}

// Column by column: every kind reads back as it went in, nulls in any column, and texts
// equal to the one above are kept once.
TEST(ColumnStore, HoldsEveryKindAndKeepsARepeatedTextOnce) {
    ui::ColumnStore store({{"NM", FieldType::Text, 30},
                           {"QT", FieldType::Float, 0},
                           {"DT", FieldType::DateTime, 0},
                           {"N", FieldType::Integer, 0},
                           {"B", FieldType::Boolean, 0}});
    const auto row = [&](std::string_view name, bool nulls) {
        store.AppendText(0, name);
        if (nulls) {
            for (std::size_t c = 1; c < 5; ++c) {
                store.AppendNull(c);
            }
        } else {
            store.AppendReal(1, 2.675);
            store.AppendReal(2, 46327.5);
            store.AppendInteger(3, -7);
            store.AppendBoolean(4, true);
        }
        store.EndRow();
    };
    store.Reserve(3);
    const std::string longName(200, 'a');
    row(longName, false);
    const std::size_t afterOne = store.HeldBytes();
    row(longName, true);
    EXPECT_EQ(store.HeldBytes(), afterOne);
    row("Feijão", false);

    ASSERT_EQ(store.RowCount(), 3u);
    EXPECT_EQ(store.Value(1, 0), Variant{longName});
    EXPECT_EQ(store.Value(2, 0), Variant{std::string("Feijão")});
    EXPECT_EQ(store.Value(0, 1), Variant{2.675});
    EXPECT_EQ(store.Value(0, 2), Variant{ui::DateTime{46327.5}});
    EXPECT_EQ(store.Value(2, 3), Variant{std::int64_t{-7}});
    EXPECT_EQ(store.Value(2, 4), Variant{true});
    for (std::size_t c = 1; c < 5; ++c) {
        EXPECT_TRUE(ui::IsNull(store.Value(1, c))) << c;
    }
    EXPECT_TRUE(ui::IsNull(store.Value(3, 0)));
    EXPECT_THROW(store.AppendReal(0, 1.0), std::logic_error);
}

}  // namespace
