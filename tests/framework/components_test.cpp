#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "field_def.h"
#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_platform.h"
#include "ui/abort.h"
#include "ui/datasource.h"
#include "ui/dispatcher.h"
#include "ui/form.h"
#include "ui/table.h"

namespace {

const ui::Color kWindowText = ui::Color::Of(ui::Color::System::WindowText);
const ui::Color kBlue = ui::Color::Rgb(0, 0, 255);

// A date edit beside another edit, with the focus in the other one.
class DateEditTest : public testing::Test {
protected:
    void SetUp() override {
        form.SetVisible(true);
        other = &form.Add(std::make_unique<ui::Edit>("edtCdFilial"));
        date = &form.Add(std::make_unique<TDateEditPlus>("depData"));
        form.SetFocusedControl(other);
    }

    lvx::test::RecordingPlatform platform;
    ui::Form form{"frmTeste"};
    ui::Edit* other = nullptr;
    TDateEditPlus* date = nullptr;
};

TEST_F(DateEditTest, StartsOnTodayInTheValidDateColour) {
    EXPECT_EQ(date->Text(), common::Date::Today().ToText());
    EXPECT_EQ(date->GetDate(), common::Date::Today());
    EXPECT_EQ(date->FontColor(), kBlue);
}

TEST_F(DateEditTest, FontColourFollowsTheText) {
    date->UserEdit("31/02/2026");
    EXPECT_EQ(date->FontColor(), kWindowText);
    date->SetText("28/02/2026");
    EXPECT_EQ(date->FontColor(), kBlue);
    date->SetValidDateColor(ui::Color::Rgb(0, 128, 0));
    EXPECT_EQ(date->FontColor(), ui::Color::Rgb(0, 128, 0));
}

TEST_F(DateEditTest, GetDateOfAnInvalidTextIsAnError) {
    date->SetText("garbage");
    EXPECT_THROW(date->GetDate(), std::runtime_error);
    date->SetDate({2026, 11, 5});
    EXPECT_EQ(date->Text(), "05/11/2026");
    EXPECT_DOUBLE_EQ(date->GetDateTime().serial, 46331.0);
}

struct CheckCase {
    const char* name;
    std::string text;
    bool valid;
};

class CheckValidDateTest : public DateEditTest, public testing::WithParamInterface<CheckCase> {};

TEST_P(CheckValidDateTest, InvalidTextTakesTheFocusShowsTheMessageAndEndsTheAction) {
    date->SetText(GetParam().text);
    if (GetParam().valid) {
        EXPECT_NO_THROW(date->CheckValidDate());
        EXPECT_TRUE(platform.errors.empty());
        EXPECT_EQ(form.FocusedControl(), other);
    } else {
        EXPECT_THROW(date->CheckValidDate(), ui::ActionAbort);
        EXPECT_EQ(platform.errors, std::vector<std::string>{"Data inválida."});
        EXPECT_EQ(form.FocusedControl(), date);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, CheckValidDateTest,
    testing::Values(CheckCase{"Empty", "", false}, CheckCase{"Blanks", "  /  /    ", false},
                    CheckCase{"NoSuchDay", "31/02/2026", false},
                    CheckCase{"NotLeap", "29/02/2026", false}, CheckCase{"Garbage", "abc", false},
                    CheckCase{"MonthThirteen", "01/13/2026", false},
                    CheckCase{"ShortForm", "1/1/2026", true}, CheckCase{"Leap", "29/02/2024", true},
                    CheckCase{"Full", "30/11/2026", true}),
    lvx::test::CaseName());

TEST_F(DateEditTest, RejectedDateOnItsOwnExitKeepsTheFocus) {
    date->OnExit.Bind("depDataExit", [this](ui::Component&) { date->CheckValidDate(); });
    form.SetFocusedControl(date);
    date->UserEdit("31/02/2026");
    ui::Dispatcher::Run([&] { form.SetFocusedControl(other); });
    EXPECT_EQ(form.FocusedControl(), date);
    EXPECT_EQ(platform.errors, std::vector<std::string>{"Data inválida."});

    date->UserEdit("28/02/2026");
    ui::Dispatcher::Run([&] { form.SetFocusedControl(other); });
    EXPECT_EQ(form.FocusedControl(), other);
    EXPECT_EQ(platform.errors.size(), 1u);
}

TEST_F(DateEditTest, WeekdayNameOnlyWithShowDia) {
    date->SetDate({2026, 11, 1});  // a Sunday
    EXPECT_EQ(date->DiaSemana(), "");
    date->SetShowDia(true);
    EXPECT_EQ(date->DiaSemana(), "Domingo");
    date->SetDate({2026, 11, 7});
    EXPECT_EQ(date->DiaSemana(), "Sábado");
    EXPECT_THROW(date->SetNomeSemana({"Dom", "Seg"}), std::invalid_argument);
}

TEST_F(DateEditTest, SaveTimeAddsTheTimeOfDay) {
    date->SetDate({2026, 11, 5});
    date->SetSaveTime(true);
    const double serial = date->GetDateTime().serial;
    EXPECT_GE(serial, 46331.0);
    EXPECT_LT(serial, 46332.0);
}

// The branch search of the selection panel, on an in-memory branch list.
class SearchButtonTest : public testing::Test {
protected:
    void SetUp() override {
        form.SetVisible(true);
        edit = &form.Add(std::make_unique<ui::Edit>("edtCdFilial"));
        button = &form.Add(std::make_unique<TBtnPesquisa>("btpPesqFilial"));
        branches = &form.AddComponent(std::make_unique<ui::Table>("qryFilial"));
        branches->AddField(lvx::test::Def("CDFILIAL", ui::FieldType::Text, 4, "Código"));
        branches->AddField(lvx::test::Def("NMFILIAL", ui::FieldType::Text, 40, "Nome"));
        branches->AddField(lvx::test::Def("CDEMPRESA", ui::FieldType::Text, 2, "", false));
        source = &form.AddComponent(std::make_unique<ui::DataSource>("dtsFilial", branches));
        button->SetAssociate(edit);
        button->SetTitle("Filial");
        button->SetDataSource(source);
        button->SetEmptyError("Não há Filial cadastrada");
        button->OnBeforePesq.Bind("before", [this](ui::Component&, bool& flag) {
            log.push_back(flag ? "before(true)" : "before(false)");
            LoadBranches();
        });
        button->OnAfterPesq.Bind("after", [this](ui::Component&) {
            log.push_back("after:" + branches->FieldByName("CDFILIAL").AsString() + ":" +
                          edit->Text());
        });
        edit->OnChange.Bind("change", [this](ui::Component&) { log.push_back("change"); });
    }

    void LoadBranches() {
        ui::Dataset data;
        data.columns = {{"CDFILIAL", ui::FieldType::Text, 4},
                        {"NMFILIAL", ui::FieldType::Text, 40},
                        {"CDEMPRESA", ui::FieldType::Text, 2}};
        for (const auto& row : rows) {
            data.rows.push_back({row[0], row[1], row[2]});
        }
        branches->Load(data);
    }

    lvx::test::RecordingPlatform platform;
    ui::Form form{"frmTeste"};
    ui::Edit* edit = nullptr;
    TBtnPesquisa* button = nullptr;
    ui::Table* branches = nullptr;
    ui::DataSource* source = nullptr;
    std::vector<std::vector<std::string>> rows{
        {"0001", "Matriz", "01"}, {"0002", "Filial Norte", "01"}, {"0003", "Filial Sul", "02"}};
    std::vector<std::string> log;
};

TEST_F(SearchButtonTest, PickLeavesThePickedRowCurrentAndRunsAfterSearch) {
    platform.pick = 1;
    form.UserClick(*button);
    EXPECT_EQ(platform.picks, 1);
    EXPECT_EQ(platform.pickTitle, "Filial");
    EXPECT_EQ(platform.pickRowsOffered, 3);
    EXPECT_EQ(platform.pickColumns, (std::vector<std::string>{"CDFILIAL", "NMFILIAL"}));
    EXPECT_EQ(branches->RecNo(), 1);
    EXPECT_EQ(edit->Text(), "0002");
    EXPECT_EQ(log, (std::vector<std::string>{"before(true)", "change", "after:0002:0002"}));
    EXPECT_EQ(form.FocusedControl(), nullptr);
}

TEST_F(SearchButtonTest, PickOfTheCodeTheEditHoldsRaisesNoChange) {
    edit->SetText("0003");
    log.clear();
    platform.pick = 2;
    form.UserClick(*button);
    EXPECT_EQ(log, (std::vector<std::string>{"before(true)", "after:0003:0003"}));
}

TEST_F(SearchButtonTest, CancelChangesNothing) {
    edit->SetText("0009");
    log.clear();
    platform.pick.reset();
    form.UserClick(*button);
    EXPECT_EQ(platform.picks, 1);
    EXPECT_EQ(branches->RecNo(), 0);
    EXPECT_EQ(edit->Text(), "0009");
    EXPECT_EQ(log, std::vector<std::string>{"before(true)"});
}

TEST_F(SearchButtonTest, EmptyListShowsTheEmptyErrorInsteadOfAList) {
    rows.clear();
    platform.pick = 0;
    EXPECT_THROW(button->Click(), ui::ActionAbort);
    EXPECT_EQ(platform.errors, std::vector<std::string>{"Não há Filial cadastrada"});
    EXPECT_EQ(platform.picks, 0);
    EXPECT_EQ(log, std::vector<std::string>{"before(true)"});
}

TEST_F(SearchButtonTest, BeforeSearchCanCallTheSearchOff) {
    button->OnBeforePesq.Bind("refuse", [](ui::Component&, bool& flag) { flag = false; });
    platform.pick = 0;
    button->Click();
    EXPECT_EQ(platform.picks, 0);
    EXPECT_TRUE(platform.errors.empty());
}

TEST_F(SearchButtonTest, DisabledButtonDoesNothing) {
    button->SetEnabled(false);
    platform.pick = 0;
    button->Click();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(platform.picks, 0);
}

}  // namespace
