/*
 * Checks how the closing screen turns a branch code and a date into a loaded closing, and when it
 * drops that closing again. Leaving the code field looks the branch up in the local database;
 * leaving the panel checks the branch, then the date, and only then calls GetFechamentos. Rows in
 * the answer unlock the batch controls, while entering the panel or picking another branch locks
 * them. The tests act through the fixture and read fields, focus, errors, recorded calls and the
 * global stCdEmpresa.
 */
#include <gtest/gtest.h>

#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "tests/screen/screen_fixture.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

using Selection = ScreenTest;

TEST_F(Selection, TypedCodeIsNormalisedLookedUpAndLoaded) {
    TfrmFechaCustMedCtbl& s = Screen();
    Answer("GetFechamentos", ClosingTable({{"Arroz"}, {"Feijão"}}));
    // One digit is enough: the code is filled up to "0001", the four-character form that FILIAL
    // has as its key.
    Type(s.edtCdFilial(), "1");
    Tab();
    EXPECT_EQ(FocusedName(), "depData");
    EXPECT_EQ(s.edtCdFilial().Text(), "0001");
    EXPECT_EQ(s.edtNmFilial().Text(), "Matriz São Paulo");
    EXPECT_EQ(stCdEmpresa, "01");

    Type(s.depData(), "17/11/2026");
    Tab();
    // The batch field was locked while the focus was in the panel: Tab goes on to the grid.
    EXPECT_EQ(FocusedName(), "dbgPadrao");
    const auto calls = Calls("GetFechamentos");
    // Exactly one call: the first Tab, from the code to the date, stays inside the panel and
    // retrieves nothing.
    ASSERT_EQ(calls.size(), 1u);
    // Any day stands for its whole month: 17/11/2026 is sent as 46327 and 46356, the first and the
    // last of November, 29 days apart.
    const std::vector<proto::Value> expected = {std::string("0001"), proto::Date{46327.0},
                                                proto::Date{46356.0}};
    EXPECT_EQ(calls[0].params, expected);
    EXPECT_EQ(GridColumn(0), (std::vector<std::string>{"Arroz", "Feijão"}));
    EXPECT_TRUE(s.sbtGeraLote().Enabled());
    EXPECT_TRUE(s.lblLote().Enabled());
    EXPECT_TRUE(s.edtLote().Enabled());
    EXPECT_TRUE(Errors().empty());
}

TEST_F(Selection, TypingEmptiesNameAndCompanyAtTheFirstCharacter) {
    TfrmFechaCustMedCtbl& s = Screen();
    Type(s.edtCdFilial(), "3");
    Tab();
    ASSERT_EQ(stCdEmpresa, "02");
    // Both edits take place inside the code field. No lookup runs between them, so nothing can
    // fill the name and the company in again.
    Type(s.edtCdFilial(), "00031");
    Type(s.edtCdFilial(), "0");
    EXPECT_EQ(s.edtNmFilial().Text(), "");
    EXPECT_EQ(stCdEmpresa, "");
}

TEST_F(Selection, EmptyCodeIsReportedOnlyWhenLeavingThePanel) {
    TfrmFechaCustMedCtbl& s = Screen();
    Tab();
    EXPECT_EQ(FocusedName(), "depData");
    EXPECT_TRUE(Errors().empty());

    // Straight out of the panel from the code field, with an invalid date too: the branch
    // is checked first.
    Tab(false);
    // Set directly, not with Type, because Type would move the focus to the date and the panel
    // would no longer be left from the code field.
    s.depData().SetText("garbage");
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.dbgPadrao()); });
    // Two fields are wrong but one message is expected: the check stops at the first failure.
    EXPECT_EQ(Errors(), std::vector<std::string>{"Filial deve ser informada."});
    EXPECT_EQ(FocusedName(), "edtCdFilial");
    EXPECT_TRUE(Calls("GetFechamentos").empty());
    EXPECT_FALSE(s.cdsFechaCustMedCtbl().Active());
}

TEST_F(Selection, UnknownBranchKeepsTheFocusInTheCode) {
    TfrmFechaCustMedCtbl& s = Screen();
    Type(s.edtCdFilial(), "9");
    ui::Dispatcher::Run([&] { s.SetFocusedControl(&s.dbgPadrao()); });
    EXPECT_EQ(Errors(), std::vector<std::string>{"Filial não cadastrada."});
    EXPECT_EQ(FocusedName(), "edtCdFilial");
    // The code is filled up even though the lookup then fails, and the failure costs no server
    // call.
    EXPECT_EQ(s.edtCdFilial().Text(), "0009");
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(s.sbtGeraLote().Enabled());
}

TEST_F(Selection, ValidCodeWithInvalidDateStopsBeforeTheRetrieval) {
    TfrmFechaCustMedCtbl& s = Screen();
    Type(s.edtCdFilial(), "2");
    Tab();
    // A well-formed date that does not exist. This Tab leaves the panel, since the locked batch
    // field is passed over.
    Type(s.depData(), "31/02/2026");
    Tab();
    EXPECT_EQ(Errors(), std::vector<std::string>{"Data inválida."});
    EXPECT_EQ(FocusedName(), "depData");
    // The refused date does not undo the branch found before it.
    EXPECT_EQ(s.edtNmFilial().Text(), "Filial Campinas");
    EXPECT_TRUE(Calls().empty());
}

TEST_F(Selection, ClosingWithoutRowsKeepsTheBatchLocked) {
    TfrmFechaCustMedCtbl& s = Screen();
    // Uses the answer from SetUp, a table without rows: the dataset opens, but there is nothing to
    // make a batch of.
    Select("1", "01/11/2026");
    EXPECT_TRUE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_FALSE(s.sbtGeraLote().Enabled());
    EXPECT_FALSE(s.edtLote().Enabled());
}

TEST_F(Selection, EnteringThePanelDiscardsTheClosing) {
    TfrmFechaCustMedCtbl& s = Screen();
    Answer("GetFechamentos", ClosingTable({{"Arroz"}}));
    Select("1", "01/11/2026");
    ASSERT_TRUE(s.sbtGeraLote().Enabled());
    // The load unlocked the batch field, so the way back takes two steps: from the grid to
    // edtLote, then into the panel.
    Tab(false);
    Tab(false);
    EXPECT_EQ(FocusedName(), "depData");
    EXPECT_FALSE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_FALSE(s.sbtGeraLote().Enabled());
    EXPECT_FALSE(s.edtLote().Enabled());
    EXPECT_FALSE(s.lblLote().Enabled());
}

TEST_F(Selection, SearchPickTakesOverTheBranch) {
    TfrmFechaCustMedCtbl& s = Screen();
    Type(s.edtCdFilial(), "1");
    Tab();
    // The pick is a row index counted from 0, so 2 is the third branch, "0003".
    platform.pick = 2;
    Click(s.btpPesqFilial());
    EXPECT_EQ(platform.pickTitle, "Filial");
    EXPECT_EQ(platform.pickRowsOffered, 3);
    EXPECT_EQ(platform.pickColumns, (std::vector<std::string>{"CDFILIAL", "NMFILIAL"}));
    EXPECT_EQ(s.edtCdFilial().Text(), "0003");
    EXPECT_EQ(s.edtNmFilial().Text(), "Distribuidora Nordeste Comércio de Alimentos");
    EXPECT_EQ(stCdEmpresa, "02");

    // No pick means the search was closed without a choice: branch and company must stay as they
    // were.
    platform.pick.reset();
    Click(s.btpPesqFilial());
    EXPECT_EQ(s.edtCdFilial().Text(), "0003");
    EXPECT_EQ(stCdEmpresa, "02");
    EXPECT_TRUE(Errors().empty());
}

// A pick made after the closing was loaded, with the focus where the user left it.
struct PickAfterLoad {
    const char* name;
    // The control's name, as FocusedName would report it.
    std::string focus;
};

class PickAnotherBranch : public ScreenTest, public testing::WithParamInterface<PickAfterLoad> {};

// The loaded closing belongs to "0001" when "0002" is picked. Were the batch controls to stay
// enabled, a batch could be generated for a branch whose closing is not on show.
TEST_P(PickAnotherBranch, LocksTheGenerationUntilThatBranchIsRetrieved) {
    TfrmFechaCustMedCtbl& s = Screen();
    Answer("GetFechamentos", ClosingTable({{"Arroz"}}));
    Select("1", "17/11/2026");
    Type(s.edtLote(), "L7");
    ui::Dispatcher::Run([&] { s.Get<ui::Control>(GetParam().focus).SetFocus(); });
    ASSERT_TRUE(s.sbtGeraLote().Enabled());

    platform.pick = 1;
    Click(s.btpPesqFilial());
    EXPECT_EQ(s.edtCdFilial().Text(), "0002");
    EXPECT_FALSE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_FALSE(s.sbtGeraLote().Enabled());
    EXPECT_FALSE(s.edtLote().Enabled());
    EXPECT_EQ(FocusedName(), "depData");

    // Beyond the Enabled flag: a click on the locked button must not reach the server.
    Click(s.sbtGeraLote());
    EXPECT_TRUE(Calls("GeraLote").empty());

    // The pick left the focus on the date, so one Tab leaves the panel and brings the second
    // retrieval, this time for "0002".
    Tab();
    const auto calls = Calls("GetFechamentos");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].params.front(), proto::Value(std::string("0002")));
    EXPECT_TRUE(s.sbtGeraLote().Enabled());
    EXPECT_TRUE(Errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Focus, PickAnotherBranch,
                         testing::Values(PickAfterLoad{"InTheGrid", "dbgPadrao"},
                                         PickAfterLoad{"InTheBatchField", "edtLote"}),
                         lvx::test::CaseName());

TEST_F(Selection, PickingTheShownBranchKeepsItsClosing) {
    TfrmFechaCustMedCtbl& s = Screen();
    Answer("GetFechamentos", ClosingTable({{"Arroz"}}));
    Select("1", "17/11/2026");
    // Row 0 is "0001", the branch already loaded, so the closing stays valid and the focus remains
    // in the grid, where Select put it.
    platform.pick = 0;
    Click(s.btpPesqFilial());
    EXPECT_TRUE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_TRUE(s.sbtGeraLote().Enabled());
    EXPECT_EQ(FocusedName(), "dbgPadrao");
}

}  // namespace
}  // namespace lvx::test
