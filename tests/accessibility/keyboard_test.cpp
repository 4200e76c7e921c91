#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt/form_widget.h"
#include "tests/support/case_name.h"
#include "ui/datasource.h"
#include "ui/dispatcher.h"
#include "ui/form.h"
#include "ui/table.h"

namespace {

using Log = std::vector<std::string>;

// A selection panel with a branch code edit named by its label and a date edit, an edit
// outside the panel, a speed button, and a status text over a small table.
class KeyboardForm : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Dispatcher::SetErrorDisplay(
            [this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<ui::Form>("frmKeys");
        form->SetCaption("Teclado");
        form->SetGeometry({40, 40, 400, 160});
        auto& panel = form->Add(std::make_unique<ui::Panel>("panSel"));
        panel.SetGeometry({0, 0, 400, 64});
        label = &panel.Add(std::make_unique<ui::Label>("lblFilial"));
        label->SetGeometry({8, 11, 40, 13});
        label->SetCaption("Filial");
        code = &panel.Add(std::make_unique<ui::Edit>("edtCdFilial"));
        code->SetGeometry({56, 7, 60, 21});
        code->SetMaxLength(4);
        label->SetFocusControl(code);
        date = &panel.Add(std::make_unique<ui::DateEdit>("depData"));
        date->SetGeometry({56, 34, 95, 21});
        date->SetTabOrder(1);
        date->SetText("18/12/2026");
        outside = &form->Add(std::make_unique<ui::Edit>("edtLote"));
        outside->SetGeometry({56, 80, 120, 21});
        outside->SetTabOrder(1);
        outside->SetAccessibleName("Lote");
        button = &form->Add(std::make_unique<ui::SpeedButton>("sbtGo"));
        button->SetGeometry({200, 80, 21, 21});
        button->SetGlyph(":/glyphs/verify.svg");
        button->SetHint("Verificar");
        table = &form->AddComponent(std::make_unique<ui::Table>("cdsStatus"));
        table->AddField({"STATUS", ui::FieldType::Text, 40, "", true, ""});
        auto& source = form->AddComponent(std::make_unique<ui::DataSource>("dtsStatus", table));
        named = &form->Add(std::make_unique<ui::DataText>("dbtNome"));
        named->SetGeometry({8, 120, 300, 17});
        named->SetAccessibleName("Status");
        named->SetSource(&source, "STATUS");
        plain = &form->Add(std::make_unique<ui::DataText>("dbtTexto"));
        plain->SetGeometry({8, 140, 300, 17});
        plain->SetSource(&source, "STATUS");

        for (ui::Control* c : std::vector<ui::Control*>{code, date, outside}) {
            c->OnEnter.Bind("enter",
                            [this, c](ui::Component&) { log.push_back(c->Name() + ".enter"); });
            c->OnExit.Bind("exit",
                           [this, c](ui::Component&) { log.push_back(c->Name() + ".exit"); });
        }
        code->OnChange.Bind("change",
                            [this](ui::Component&) { log.push_back("edtCdFilial.change"); });
        button->OnClick.Bind("click", [this](ui::Component&) { log.push_back("sbtGo.click"); });
        form->SetActiveControl(code);

        widget = qtui::BuildFormWidget(*form);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
        ASSERT_EQ(QApplication::focusWidget(), Line(code));
        log.clear();
    }

    void TearDown() override {
        delete widget.data();
        form.reset();
        ui::Dispatcher::SetErrorDisplay(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    QLineEdit* Line(const ui::Control* c) const {
        return qobject_cast<QLineEdit*>(widget->WidgetFor(c));
    }
    QAccessibleInterface* Accessible(const ui::Control* c) const {
        return QAccessible::queryAccessibleInterface(widget->WidgetFor(c));
    }

    std::unique_ptr<ui::Form> form;
    ui::Label* label = nullptr;
    ui::Edit* code = nullptr;
    ui::DateEdit* date = nullptr;
    ui::Edit* outside = nullptr;
    ui::SpeedButton* button = nullptr;
    ui::Table* table = nullptr;
    ui::DataText* named = nullptr;
    ui::DataText* plain = nullptr;
    QPointer<qtui::FormWidget> widget;
    Log log;
    Log errors;
};

// Reaching the date edit by the keyboard, from either side.
struct TabCase {
    std::string name;
    bool fromOutside;
};

void PrintTo(const TabCase& row, std::ostream* os) {
    *os << row.name;
}

class TabIntoTheDate : public KeyboardForm, public ::testing::WithParamInterface<TabCase> {};

TEST_P(TabIntoTheDate, SelectsItsTextSoTypingReplacesIt) {
    if (GetParam().fromOutside) {
        ui::Dispatcher::Run([this] { outside->SetFocus(); });
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
    } else {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    ASSERT_EQ(QApplication::focusWidget(), Line(date));

    QTest::keyClicks(Line(date), "15/11/2026");

    EXPECT_EQ(date->Text(), "15/11/2026");
    EXPECT_EQ(Line(date)->text(), "15/11/2026");
}

INSTANTIATE_TEST_SUITE_P(Keys, TabIntoTheDate,
                         ::testing::Values(TabCase{"Tab", false}, TabCase{"ShiftTab", true}),
                         lvx::test::CaseName());

TEST_F(KeyboardForm, AFocusMoveByCodeLeavesTheTextUnselected) {
    ui::Dispatcher::Run([this] { date->SetFocus(); });

    EXPECT_EQ(QApplication::focusWidget(), Line(date));
    EXPECT_FALSE(Line(date)->hasSelectedText());
}

TEST_F(KeyboardForm, TheDateEditTakesTenCharacters) {
    date->SetText("");
    ui::Dispatcher::Run([this] { date->SetFocus(); });

    QTest::keyClicks(Line(date), "20265/11/2026");

    EXPECT_EQ(date->Text(), "20265/11/2");
    EXPECT_EQ(Line(date)->maxLength(), 10);
}

TEST_F(KeyboardForm, TextWrittenByAssistiveTechnologyIsTypedIntoTheFocusedEdit) {
    Accessible(code)->editableTextInterface()->insertText(0, "12");

    EXPECT_EQ(code->Text(), "12");
    EXPECT_EQ(log, (Log{"edtCdFilial.change"}));

    // Past the maximum length the rest is dropped, as the keys are.
    Accessible(code)->editableTextInterface()->insertText(2, "345");
    EXPECT_EQ(code->Text(), "1234");
    EXPECT_EQ(Line(code)->text(), "1234");
}

TEST_F(KeyboardForm, AnEditWithoutTheFocusTakesNoText) {
    Accessible(outside)->editableTextInterface()->insertText(0, "L1");

    EXPECT_EQ(outside->Text(), "");
    EXPECT_EQ(Line(outside)->text(), "");  // refused where it shows, not dropped unseen
    EXPECT_TRUE(log.empty());
}

TEST_F(KeyboardForm, ThePressActionClicksAfterTheCallWithoutFocusEvents) {
    QAccessibleActionInterface* action = Accessible(button)->actionInterface();
    ASSERT_NE(action, nullptr);
    ASSERT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});

    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(log.empty());  // the assistive tool has its answer before the click runs

    EXPECT_TRUE(QTest::qWaitFor([this] { return !log.empty(); }, 2000));
    EXPECT_EQ(log, (Log{"sbtGo.click"}));
    EXPECT_EQ(QApplication::focusWidget(), Line(code));

    button->SetEnabled(false);
    EXPECT_TRUE(action->actionNames().isEmpty());
}

TEST_F(KeyboardForm, NamesFollowTheModel) {
    EXPECT_EQ(Accessible(code)->text(QAccessible::Name), "Filial");
    EXPECT_EQ(Accessible(form.get())->text(QAccessible::Name), "Teclado");

    label->SetCaption("Código");
    EXPECT_EQ(Accessible(code)->text(QAccessible::Name), "Código");

    code->SetHint("Código da filial");
    EXPECT_EQ(Accessible(code)->text(QAccessible::Name), "Código da filial");

    form->SetCaption("Teclado e foco");
    EXPECT_EQ(Accessible(form.get())->text(QAccessible::Name), "Teclado e foco");
}

TEST_F(KeyboardForm, AStatusTextWithANameOfItsOwnReadsItsTextAsTheDescription) {
    ui::Dataset data;
    data.columns = {{"STATUS", ui::FieldType::Text, 40}};
    data.rows = {{std::string("Status - Lote Contábil contabilizado")}};
    table->Load(data);

    EXPECT_EQ(Accessible(named)->text(QAccessible::Name), "Status");
    EXPECT_EQ(Accessible(named)->text(QAccessible::Description),
              "Status - Lote Contábil contabilizado");
    EXPECT_EQ(Accessible(plain)->text(QAccessible::Name), "Status - Lote Contábil contabilizado");

    table->Close();
    EXPECT_EQ(Accessible(named)->text(QAccessible::Description), "");
}

}  // namespace
