#include <gtest/gtest.h>

#include "framework/components/tdateeditplus.h"
#include "protocol/closing.h"
#include "tests/screen/screen_fixture.h"
#include "ui/application.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

const ui::Color kWindowText = ui::Color::Of(ui::Color::System::WindowText);
const ui::Color kBlue = ui::Color::Rgb(0, 0, 255);
const ui::Color kGreen = ui::Color::Rgb(0, 128, 0);
const char* const kNotPosted = "Status - Não Contabilizado";
const char* const kPosted = "Status - Lote Contábil contabilizado";
const char* const kGenerated = "Status - Lote Contábil gerado e ainda não contabilizado";

using Retrieval = ScreenTest;

struct StatusCase {
    const char* name;
    std::optional<std::string> status;
    std::optional<std::string> empresa;
    std::string text;  // the status line
    ui::Color color;   // after a row whose status line was blue
    bool desfazer;     // the cancellation button after the state change
};

class BatchStatus : public ScreenTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(BatchStatus, WordsAndColoursTheBatchStatus) {
    const StatusCase& c = GetParam();
    Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("L")}}));
    Verify();
    ASSERT_EQ(Screen().StatusText().FontColor(), kBlue);

    Answer("GetFechamentos", ClosingTable({{"Arroz", c.status, c.empresa}}));
    Verify();
    EXPECT_EQ(StatusLine(), c.text);
    EXPECT_EQ(Screen().StatusText().FontColor(), c.color);
    EXPECT_EQ(Screen().sbtDesfazer().Enabled(), c.desfazer);
}

const std::string k01 = "01";
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchStatus,
    testing::Values(StatusCase{"NoValue", std::nullopt, k01, kNotPosted, kWindowText, true},
                    StatusCase{"EmptyText", std::string(""), k01, kNotPosted, kWindowText, true},
                    StatusCase{"Blanks", std::string("   "), k01, kNotPosted, kWindowText, true},
                    StatusCase{"Posted", std::string("L"), k01, kPosted, kBlue, true},
                    StatusCase{"LowerCaseL", std::string("l"), k01, "", kBlue, false},
                    StatusCase{"LThenBlank", std::string("L "), k01, "", kBlue, false},
                    StatusCase{"LongerThanL", std::string("LX"), k01, "", kBlue, false},
                    StatusCase{"Generated", std::string("D"), k01, kGenerated, kGreen, true},
                    StatusCase{"Checked", std::string("C"), k01, kGenerated, kGreen, true},
                    StatusCase{"Cancelled", std::string("X"), k01, "", kBlue, false},
                    StatusCase{"EightCharacters", std::string("DDDDDDDD"), k01, "", kBlue, false},
                    StatusCase{"PostedWithoutCompany", std::string("L"), std::nullopt, kPosted,
                               kBlue, false},
                    StatusCase{"GeneratedWithoutCompany", std::string("D"), std::string(""),
                               kGenerated, kGreen, false},
                    StatusCase{"NoValueWithoutCompany", std::nullopt, std::nullopt, kNotPosted,
                               kWindowText, false}),
    lvx::test::CaseName());

TEST_F(Retrieval, ListStatesSetTheControls) {
    TfrmFechaCustMedCtbl& s = Screen();

    Answer("GetFechamentos", ClosingTable({}));
    Verify();
    EXPECT_TRUE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_EQ(StatusLine(), kNotPosted);
    EXPECT_EQ(s.StatusText().FontColor(), kWindowText);
    EXPECT_FALSE(s.sbtDesfazer().Enabled());
    EXPECT_FALSE(s.sbtImprimir().Enabled());
    EXPECT_TRUE(s.sbtVerificar().Enabled());

    Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("D")}, {"Feijão"}}));
    Verify();
    EXPECT_EQ(StatusLine(), kGenerated);
    EXPECT_TRUE(s.sbtDesfazer().Enabled());
    EXPECT_TRUE(s.sbtImprimir().Enabled());
    EXPECT_EQ(GridColumn(0), (std::vector<std::string>{"Arroz", "Feijão"}));

    // Entering the selection panel closes the list.
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.dbgPadrao()); });
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.edtCdFilial()); });
    EXPECT_FALSE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_EQ(StatusLine(), "");
    EXPECT_FALSE(s.sbtDesfazer().Enabled());
    EXPECT_FALSE(s.sbtImprimir().Enabled());
    EXPECT_EQ(s.dbgPadrao().RowCount(), 0);
}

TEST_F(Retrieval, StatusLineFollowsTheCurrentRow) {
    Answer("GetFechamentos",
           ClosingTable({{"Arroz", std::string("L")}, {"Feijão", std::string("D")}}));
    Verify();
    EXPECT_EQ(StatusLine(), kPosted);
    EXPECT_EQ(Screen().StatusText().FontColor(), kBlue);
    const bool desfazer = Screen().sbtDesfazer().Enabled();

    Navigate(ui::NavigateButton::Next);
    EXPECT_EQ(StatusLine(), kGenerated);
    EXPECT_EQ(Screen().StatusText().FontColor(), kGreen);
    EXPECT_EQ(Screen().sbtDesfazer().Enabled(), desfazer);
}

// A server that finds the month's movements no longer give its frozen figures adds a column
// the screen has no field for; the status line's tooltip shows what the current row says.
TEST_F(Retrieval, TheStatusTooltipShowsHowFarTheMovementsAreFromTheFrozenFigures) {
    proto::Table closing =
        ClosingTable({{"Arroz", std::string("D")}, {"Feijão", std::string("D")}});
    closing.columns.push_back({proto::kFrozenDifferenceColumn, proto::ColumnType::String, 0});
    const proto::Cell own = std::string("O mês difere.\nEste produto: entradas.");
    const proto::Cell month = std::string("O mês difere.");
    closing.rows[0].push_back(own);
    closing.rows[1].push_back(month);
    Answer("GetFechamentos", closing);
    Verify();
    EXPECT_EQ(Screen().StatusText().Hint(),
              "Lote contábil do mês: L1\nO mês difere.\nEste produto: entradas.");
    Navigate(ui::NavigateButton::Next);
    EXPECT_EQ(Screen().StatusText().Hint(), "Lote contábil do mês: L1\nO mês difere.");

    Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("D")}}));
    Verify();
    EXPECT_EQ(Screen().StatusText().Hint(), "Lote contábil do mês: L1");
}

TEST_F(Retrieval, RowsWithANegativeClosingQuantityStandOutInTheErrorColour) {
    ClosingRow oversold("Feijão");
    oversold.seed = -1;
    ClosingRow emptied("Milho");
    emptied.seed = 0;
    Answer("GetFechamentos", ClosingTable({{"Arroz"}, oversold, emptied}));
    Verify();

    const ui::DataGrid& grid = Screen().dbgPadrao();
    EXPECT_EQ(grid.RowLookAt(0), ui::RowLook{});
    EXPECT_EQ(grid.RowLookAt(1),
              (ui::RowLook{ui::Color::Error(),
                           "Quantidade final negativa: saiu mais do que havia em estoque (saldo "
                           "inicial mais entradas do mês)."}));
    EXPECT_EQ(grid.RowLookAt(2), ui::RowLook{});
    // The look is read row by row; the current row stays where it was.
    EXPECT_EQ(Screen().cdsFechaCustMedCtbl().RecNo(), 0);
}

TEST_F(Retrieval, SendsTheCodeAsTypedAndTheBoundsOfTheMonth) {
    Type(Screen().edtCdFilial(), "1");
    ui::Dispatcher::Run([&] { Screen().depData().SetDate({2024, 2, 14}); });
    Verify();
    const auto calls = Calls("GetFechamentos");
    ASSERT_EQ(calls.size(), 1u);
    const std::vector<proto::Value> expected = {std::string("1"), proto::Date{45323.0},
                                                proto::Date{45351.0}};
    EXPECT_EQ(calls[0].params, expected);
    EXPECT_EQ(platform.busy, (std::vector<RecordingPlatform::Busy>{{"frmFechaCustMedCtbl", 6}}));
    EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
}

struct FailureCase {
    const char* name;
    std::function<void(ScreenTest&)> fail;  // what goes wrong at the next reload
    std::string error;
};

class FailedReload : public ScreenTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailedReload, KeepsRowsStatesAndStatusLine) {
    TfrmFechaCustMedCtbl& s = Screen();
    Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("L")}, {"Feijão"}}));
    Verify();
    ASSERT_TRUE(Errors().empty());
    const bool desfazer = s.sbtDesfazer().Enabled();
    const int hidesBefore = platform.hides;

    GetParam().fail(*this);
    Verify();

    EXPECT_EQ(Errors(), std::vector<std::string>{GetParam().error});
    EXPECT_EQ(GridColumn(0), (std::vector<std::string>{"Arroz", "Feijão"}));
    EXPECT_EQ(StatusLine(), kPosted);
    EXPECT_EQ(s.StatusText().FontColor(), kBlue);
    EXPECT_EQ(s.sbtDesfazer().Enabled(), desfazer);
    EXPECT_TRUE(s.sbtImprimir().Enabled());
    EXPECT_EQ(platform.busy.size(), 2u);
    EXPECT_GT(platform.hides, hidesBefore);
    EXPECT_EQ(ui::Application::Instance().BusyKind(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedReload,
    testing::Values(
        FailureCase{"FailureReport",
                    [](ScreenTest& test) {
                        test.Answer("GetFechamentos",
                                    proto::Failure{"Filial 0009 não cadastrada."});
                    },
                    "Filial 0009 não cadastrada."},
        FailureCase{
            "MethodFailed",
            [](ScreenTest& test) { test.Refuse("GetFechamentos", "Banco de dados indisponível."); },
            "Banco de dados indisponível."},
        FailureCase{"NotATable",
                    [](ScreenTest& test) { test.Answer("GetFechamentos", std::string("OK")); },
                    "Resposta inesperada do servidor de aplicação."},
        FailureCase{"InvalidDate",
                    [](ScreenTest& test) { test.Screen().depData().SetText("31/02/2026"); },
                    "Data inválida."}),
    lvx::test::CaseName());

TEST_F(Retrieval, ReloadInsideTheSelectionPanelKeepsTheGenerationLocked) {
    TfrmFechaCustMedCtbl& s = Screen();
    ASSERT_EQ(FocusedName(), "edtCdFilial");
    Type(s.edtCdFilial(), "0001");
    Answer("GetFechamentos", ClosingTable({{"Arroz"}}));
    Verify();
    EXPECT_EQ(s.dbgPadrao().RowCount(), 1);
    EXPECT_FALSE(s.sbtGeraLote().Enabled());
    EXPECT_FALSE(s.edtLote().Enabled());
    EXPECT_FALSE(s.lblLote().Enabled());
    EXPECT_EQ(FocusedName(), "edtCdFilial");
    // Leaving the panel unlocks it.
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.dbgPadrao()); });
    EXPECT_TRUE(s.sbtGeraLote().Enabled());
    EXPECT_TRUE(s.edtLote().Enabled());
}

}  // namespace
}  // namespace lvx::test
