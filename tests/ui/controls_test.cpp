#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/table.h"

namespace {

struct ChangeCase {
    const char* name;
    int maxLength;
    const char* initial;
    bool typed;  // false: a write from code
    const char* text;
    bool accepted;
    int changeEvents;
};

void PrintTo(const ChangeCase& row, std::ostream* out) {
    *out << row.name;
}

class EditChange : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(EditChange, RunsTheChangeEventWhenAndOnlyWhenTheTextChanges) {
    const ChangeCase& c = GetParam();
    ui::Edit edit("edtCdFilial");
    edit.SetMaxLength(c.maxLength);
    edit.SetText(c.initial);
    std::vector<std::string> seen;
    edit.OnChange.Bind("edtCdFilialChange", [&](ui::Component&) { seen.push_back(edit.Text()); });

    const bool accepted = c.typed ? edit.UserEdit(c.text) : (edit.SetText(c.text), true);

    EXPECT_EQ(accepted, c.accepted);
    EXPECT_EQ(static_cast<int>(seen.size()), c.changeEvents);
    EXPECT_EQ(edit.Text(), c.accepted ? c.text : c.initial);
    if (!seen.empty()) {
        EXPECT_EQ(seen.front(), c.text);  // the handler already sees the new text
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, EditChange,
    ::testing::Values(
        ChangeCase{"TypingChanges", 4, "", true, "1", true, 1},
        ChangeCase{"CodeWriteChanges", 4, "1", false, "0001", true, 1},
        ChangeCase{"CodeWriteOfTheSameTextRaisesNone", 4, "0001", false, "0001", true, 0},
        ChangeCase{"TypingTheSameTextRaisesNone", 4, "0001", true, "0001", true, 0},
        ChangeCase{"TypingUpToTheMaximumIsAccepted", 4, "000", true, "0001", true, 1},
        ChangeCase{"TypingPastTheMaximumIsRefused", 4, "0001", true, "00012", false, 0},
        ChangeCase{"AccentedCharactersCountOnce", 4, "", true, "ÇÃÉÕ", true, 1},
        ChangeCase{"AccentedCharactersPastTheMaximum", 4, "", true, "ÇÃÉÕÚ", false, 0},
        ChangeCase{"BatchCodeTakesTwenty", 20, "", true, "12345678901234567890", true, 1},
        ChangeCase{"BatchCodeRefusesTwentyOne", 20, "", true, "123456789012345678901", false, 0},
        ChangeCase{"CodeMayWritePastTheMaximum", 4, "", false, "00012", true, 1},
        ChangeCase{"NoMaximum", 0, "", true, "texto bem comprido", true, 1}),
    lvx::test::CaseName());

TEST(EditChange, ReadOnlyAndDisabledEditsRefuseTyping) {
    ui::Panel panel("panLote");
    auto& edit = panel.Add(std::make_unique<ui::Edit>("edtLote"));
    edit.SetReadOnly(true);
    EXPECT_FALSE(edit.UserEdit("x"));
    edit.SetReadOnly(false);
    panel.SetEnabled(false);
    EXPECT_FALSE(edit.UserEdit("x"));
    panel.SetEnabled(true);
    EXPECT_TRUE(edit.UserEdit("x"));
}

TEST(SpeedButtonClick, RunsOnlyWhenEffectivelyEnabled) {
    ui::Panel menu("panMenu");
    auto& button = menu.Add(std::make_unique<ui::SpeedButton>("sbtGeraLote"));
    int clicks = 0;
    button.OnClick.Bind("sbtGeraLoteClick", [&](ui::Component&) { ++clicks; });
    menu.SetEnabled(false);
    button.Click();
    menu.SetEnabled(true);
    button.Click();
    EXPECT_EQ(clicks, 1);
}

// The closing list behind a grid, a status text and a navigator.
class DataControls : public ::testing::Test {
protected:
    DataControls() {
        table.AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
        table.AddField({"VRSALDOFIN", ui::FieldType::Float, 0, "Saldo Final", true, ""});
        table.AddField({"STATUS", ui::FieldType::Text, 8, "", false, ""});
        table.FieldByName("STATUS").OnGetText.Bind(
            "STATUSGetText", [this](ui::Field& f, std::string& text, bool) {
                ++textRequests;
                text = f.IsNull() ? "Status - Não Contabilizado" : "Status " + f.AsString();
            });
        status.SetSource(&source, "STATUS");
        status.Changed.Connect([this](ui::Property p) {
            if (p == ui::Property::Text) {
                shown.push_back(status.Text());
            }
        });
        navigator.SetSource(&source);
        grid.SetSource(&source);
        grid.SetColumns({{"NMPRODUTO", 216, ""}, {"VRSALDOFIN", -1, "Final"}});
    }

    void Load() {
        table.Load(ui::Dataset{{{"NMPRODUTO", ui::FieldType::Text, 50},
                                {"VRSALDOFIN", ui::FieldType::Float, 0},
                                {"STATUS", ui::FieldType::Text, 8}},
                               {{std::string("Parafuso"), 1.5, std::string("L")},
                                {std::string("Porca"), 2.0, std::string("D")},
                                {std::string("Arruela"), 3.25, ui::Variant{}}}});
    }

    ui::Table table{"cdsFechaCustMedCtbl"};
    ui::DataSource source{"dtsFechaCustMedCtbl", &table};
    ui::DataText status{"dbtNome"};
    ui::Navigator navigator{"dbnPadrao"};
    ui::DataGrid grid{"dbgPadrao"};
    std::vector<std::string> shown;
    int textRequests = 0;
};

TEST_F(DataControls, StatusTextFollowsTheCurrentRowAndIsEmptyWhileClosed) {
    EXPECT_EQ(status.Text(), "");
    EXPECT_EQ(textRequests, 0);
    Load();
    EXPECT_EQ(status.Text(), "Status L");
    navigator.Press(ui::NavigateButton::Next);
    navigator.Press(ui::NavigateButton::Last);
    navigator.Press(ui::NavigateButton::First);
    table.Close();
    EXPECT_EQ(status.Text(), "");
    EXPECT_EQ(shown, (std::vector<std::string>{"Status L", "Status D", "Status - Não Contabilizado",
                                               "Status L", ""}));
}

TEST_F(DataControls, AnEmptyOpenListStillAsksForTheText) {
    table.Load(ui::Dataset{{{"NMPRODUTO", ui::FieldType::Text, 50},
                            {"VRSALDOFIN", ui::FieldType::Float, 0},
                            {"STATUS", ui::FieldType::Text, 8}},
                           {}});
    EXPECT_EQ(shown, std::vector<std::string>{"Status - Não Contabilizado"});
}

TEST_F(DataControls, NavigatorButtonsFollowThePosition) {
    EXPECT_FALSE(navigator.ButtonEnabled(ui::NavigateButton::Next));
    Load();
    EXPECT_FALSE(navigator.ButtonEnabled(ui::NavigateButton::First));
    EXPECT_FALSE(navigator.ButtonEnabled(ui::NavigateButton::Prior));
    EXPECT_TRUE(navigator.ButtonEnabled(ui::NavigateButton::Next));
    navigator.Press(ui::NavigateButton::Last);
    EXPECT_EQ(table.RecNo(), 2);
    EXPECT_FALSE(navigator.ButtonEnabled(ui::NavigateButton::Last));
    navigator.Press(ui::NavigateButton::Prior);
    EXPECT_EQ(table.RecNo(), 1);
}

TEST_F(DataControls, GridReadsEveryRowWithoutMovingTheCurrentOne) {
    EXPECT_EQ(grid.RowCount(), 0);
    EXPECT_EQ(grid.CellText(0, 0), "");
    Load();
    table.Next();
    const int requestsBefore = textRequests;
    ASSERT_EQ(grid.RowCount(), 3);
    std::vector<std::string> names;
    for (int row = 0; row < grid.RowCount(); ++row) {
        names.push_back(grid.CellText(row, 0) + "|" + grid.CellText(row, 1));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Parafuso|1.5", "Porca|2", "Arruela|3.25"}));
    EXPECT_EQ(table.RecNo(), 1);
    EXPECT_EQ(textRequests, requestsBefore);
    EXPECT_EQ(grid.ColumnTitle(0), "Produto");
    EXPECT_EQ(grid.ColumnTitle(1), "Final");
}

}  // namespace
