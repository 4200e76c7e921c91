/*
 * Tests the path of an application server's answer into the user interface: CheckResultServ lets a
 * table through or ends the action, ToDataset turns that table into a ui::Dataset, and ui::Table
 * loads it. The second argument of CheckResultServ decides whether a failure is shown to the user
 * or thrown for the caller. Tests of that function create a RecordingPlatform first, because it
 * collects the errors that would be shown.
 */
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "field_def.h"
#include "framework/services/server_answer.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_platform.h"
#include "ui/abort.h"
#include "ui/table.h"

namespace {

proto::Table ClosingPacket() {
    proto::Table table;
    table.columns = {{"CDFILIAL", proto::ColumnType::String, 4},
                     {"DTCOMPCTBL", proto::ColumnType::DateTime},
                     {"QTSALDOINI", proto::ColumnType::Float},
                     {"NRLINHA", proto::ColumnType::Integer},
                     {"FLATIVO", proto::ColumnType::Boolean}};
    // The first row uses the natural kind for each column. The second mixes them on purpose: whole
    // numbers under DateTime and Float, a floating 2.0 under Integer, and an empty cell under
    // Boolean. Dates travel as day numbers.
    table.rows = {{std::string("0001"), 46327.0, 12.5, std::int64_t{1}, true},
                  {std::string("0001"), std::int64_t{46328}, std::int64_t{3}, 2.0, proto::Cell{}}};
    return table;
}

TEST(CheckResultServ, TableComesBackAndLoadsAsADataset) {
    lvx::test::RecordingPlatform platform;
    const proto::Table table = CheckResultServ(proto::Value{ClosingPacket()}, true, 0);
    // The table must come back unchanged and without any message.
    EXPECT_EQ(table, ClosingPacket());
    EXPECT_TRUE(platform.errors.empty());

    const ui::Dataset data = ToDataset(table);
    ASSERT_EQ(data.columns.size(), 5u);
    EXPECT_EQ(data.columns[0].name, "CDFILIAL");
    EXPECT_EQ(data.columns[0].type, ui::FieldType::Text);
    EXPECT_EQ(data.columns[0].size, 4);
    EXPECT_EQ(data.columns[1].type, ui::FieldType::DateTime);
    EXPECT_EQ(data.columns[2].type, ui::FieldType::Float);
    EXPECT_EQ(data.columns[3].type, ui::FieldType::Integer);
    EXPECT_EQ(data.columns[4].type, ui::FieldType::Boolean);
    ASSERT_EQ(data.rows.size(), 2u);
    EXPECT_EQ(data.rows[0][0], ui::Variant{std::string("0001")});
    EXPECT_EQ(data.rows[0][1], ui::Variant{ui::DateTime{46327.0}});
    EXPECT_EQ(data.rows[0][2], ui::Variant{12.5});
    EXPECT_EQ(data.rows[0][3], ui::Variant{std::int64_t{1}});
    EXPECT_EQ(data.rows[0][4], ui::Variant{true});
    // Whole numbers take the kind that their column declares.
    EXPECT_EQ(data.rows[1][1], ui::Variant{ui::DateTime{46328.0}});
    EXPECT_EQ(data.rows[1][2], ui::Variant{3.0});
    // The conversion works in both directions: 3 became 3.0 under Float, and 2.0 becomes the
    // integer 2 here.
    EXPECT_EQ(data.rows[1][3], ui::Variant{std::int64_t{2}});
    // An empty cell turns into null and not into false, although its column is Boolean.
    EXPECT_TRUE(ui::IsNull(data.rows[1][4]));

    // The table declares only three of the five columns in the data; Load must accept the extra
    // ones.
    ui::Table closing("cdsFechaCustMedCtbl");
    closing.AddField(lvx::test::Def("CDFILIAL", ui::FieldType::Text, 4));
    closing.AddField(lvx::test::Def("DTCOMPCTBL", ui::FieldType::DateTime));
    closing.AddField(lvx::test::Def("QTSALDOINI", ui::FieldType::Float));
    closing.Load(data);
    EXPECT_EQ(closing.RecordCount(), 2);
    // Day number 46327 is 1 November 2026. The value comes from the first row, so Load leaves the
    // table positioned there.
    EXPECT_EQ(closing.FieldByName("DTCOMPCTBL").AsString(), "01/11/2026");
    EXPECT_DOUBLE_EQ(closing.FieldByName("QTSALDOINI").AsFloat(), 12.5);
}

// The server's own text is shown once, unchanged, and ActionAbort then stops the running action.
TEST(CheckResultServ, FailureIsShownWithItsTextAndEndsTheAction) {
    lvx::test::RecordingPlatform platform;
    EXPECT_THROW(
        CheckResultServ(proto::Value{proto::Failure{"Filial sem movimento no mês."}}, true, 0),
        ui::ActionAbort);
    EXPECT_EQ(platform.errors, std::vector<std::string>{"Filial sem movimento no mês."});
}

// An answer that is neither a table nor a failure.
struct NotATableCase {
    const char* name;
    proto::Value answer;
};

class CheckResultServNotATable : public testing::TestWithParam<NotATableCase> {};

TEST_P(CheckResultServNotATable, IsShownAsAnUnexpectedAnswerAndEndsTheAction) {
    lvx::test::RecordingPlatform platform;
    EXPECT_THROW(CheckResultServ(GetParam().answer, true, 0), ui::ActionAbort);
    // The user sees one fixed text for all these kinds; the received value, even the text "OK", is
    // not shown.
    EXPECT_EQ(platform.errors,
              std::vector<std::string>{"Resposta inesperada do servidor de aplicação."});
}

INSTANTIATE_TEST_SUITE_P(Answers, CheckResultServNotATable,
                         testing::Values(NotATableCase{"Null", proto::Value{}},
                                         NotATableCase{"Text", proto::Value{std::string("OK")}},
                                         NotATableCase{"Integer", proto::Value{std::int64_t{42}}},
                                         NotATableCase{"Number", proto::Value{1.5}},
                                         NotATableCase{"Truth", proto::Value{true}},
                                         NotATableCase{"Date", proto::Value{proto::Date{46327}}},
                                         NotATableCase{"TextRef",
                                                       proto::Value{proto::TextRef{"01"}}}),
                         lvx::test::CaseName());

// With the second argument false, the text travels in a std::runtime_error and the platform
// records nothing, so the caller decides what to show.
TEST(CheckResultServ, WithoutShowingTheFailureIsThrownForTheCaller) {
    lvx::test::RecordingPlatform platform;
    try {
        CheckResultServ(proto::Value{proto::Failure{"Sem acesso."}}, false, 0);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Sem acesso.");
    }
    EXPECT_TRUE(platform.errors.empty());
}

TEST(ToDataset, CellThatDoesNotFitItsColumnIsRefusedByName) {
    proto::Table table;
    table.columns = {{"QTSALDOINI", proto::ColumnType::Float}};
    // The first row is valid and the second holds text under a Float column. The message counts
    // rows from one, so the cell at index 1 is reported as "linha 2", together with the column
    // name.
    table.rows = {{1.0}, {std::string("doze")}};
    try {
        ToDataset(table);
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_NE(text.find("QTSALDOINI"), std::string::npos) << text;
        EXPECT_NE(text.find("linha 2"), std::string::npos) << text;
    }
}

}  // namespace
