#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>
#include <QToolButton>

#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "qt/form_widget.h"
#include "tests/support/case_name.h"
#include "ui/abort.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace {

using Log = std::vector<std::string>;

// A selection panel holding two edits and a speed button, an edit outside the panel, and a
// label naming the first edit. Every focus event, change and click is logged.
class SmallForm : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Dispatcher::SetErrorDisplay(
            [this](const std::string& text) { errors.push_back(text); });
        form = std::make_unique<ui::Form>("frmSmall");
        form->SetCaption("Pequena");
        form->SetGeometry({40, 40, 360, 140});
        panel = &form->Add(std::make_unique<ui::Panel>("panSel"));
        panel->SetGeometry({0, 0, 360, 64});
        panel->SetBevels(ui::Bevel::Raised, ui::Bevel::None);
        label = &panel->Add(std::make_unique<ui::Label>("lblA"));
        label->SetGeometry({8, 11, 40, 13});
        label->SetCaption("Filial");
        label->SetFont({"", -11, true});
        edtA = &panel->Add(std::make_unique<ui::Edit>("edtA"));
        edtA->SetGeometry({56, 7, 60, 21});
        edtA->SetMaxLength(4);
        label->SetFocusControl(edtA);
        edtB = &panel->Add(std::make_unique<ui::Edit>("edtB"));
        edtB->SetGeometry({56, 34, 120, 21});
        edtB->SetTabOrder(1);
        button = &panel->Add(std::make_unique<ui::SpeedButton>("sbtGo"));
        button->SetGeometry({120, 7, 21, 21});
        button->SetGlyph(":/glyphs/verify.svg");
        button->SetHint("Verificar");
        edtOut = &form->Add(std::make_unique<ui::Edit>("edtOut"));
        edtOut->SetGeometry({56, 80, 120, 21});
        edtOut->SetTabOrder(1);
        for (ui::Control* c : std::vector<ui::Control*>{panel, edtA, edtB, edtOut}) {
            c->OnEnter.Bind("enter", [this, c](ui::Component&) { Happened(c->Name() + ".enter"); });
            c->OnExit.Bind("exit", [this, c](ui::Component&) { Happened(c->Name() + ".exit"); });
        }
        for (ui::Edit* e : {edtA, edtB}) {
            e->OnChange.Bind("change",
                             [this, e](ui::Component&) { Happened(e->Name() + ".change"); });
        }
        button->OnClick.Bind("click", [this](ui::Component&) { Happened("sbtGo.click"); });
        form->OnClose.Bind(
            "close", [this](ui::Component&, ui::CloseAction&) { Happened("frmSmall.close"); });
        form->SetActiveControl(edtA);

        widget = qtui::BuildFormWidget(*form);
        form->Show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
        ASSERT_EQ(QApplication::focusWidget(), Line(edtA));
        log.clear();
    }

    void TearDown() override {
        delete widget.data();
        form.reset();
        ui::Dispatcher::SetErrorDisplay(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    void Happened(const std::string& what) {
        log.push_back(what);
        if (const auto it = reactions.find(what); it != reactions.end()) {
            it->second();
        }
    }

    QLineEdit* Line(const ui::Control* c) const {
        return qobject_cast<QLineEdit*>(widget->WidgetFor(c));
    }

    // Focus moved by the model, as a handler would.
    void FocusFromCode(ui::Control* c) {
        ui::Dispatcher::Run([c] { c->SetFocus(); });
        log.clear();
    }

    std::unique_ptr<ui::Form> form;
    ui::Panel* panel = nullptr;
    ui::Label* label = nullptr;
    ui::Edit* edtA = nullptr;
    ui::Edit* edtB = nullptr;
    ui::SpeedButton* button = nullptr;
    ui::Edit* edtOut = nullptr;
    QPointer<qtui::FormWidget> widget;
    Log log;
    Log errors;
    std::map<std::string, std::function<void()>> reactions;
};

TEST_F(SmallForm, TabOutOfThePanelRunsTheExitChainAndTheQtFocusFollows) {
    FocusFromCode(edtB);
    ASSERT_EQ(QApplication::focusWidget(), Line(edtB));

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    EXPECT_EQ(log, (Log{"edtB.exit", "panSel.exit", "edtOut.enter"}));
    EXPECT_EQ(form->FocusedControl(), edtOut);
    EXPECT_EQ(QApplication::focusWidget(), Line(edtOut));
}

TEST_F(SmallForm, ShiftTabGoesBackIntoThePanel) {
    FocusFromCode(edtOut);

    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);

    EXPECT_EQ(log, (Log{"edtOut.exit", "panSel.enter", "edtB.enter"}));
    EXPECT_EQ(QApplication::focusWidget(), Line(edtB));
}

// The ways the user can try to leave the panel from edtB for the edit outside it.
struct LeaveCase {
    std::string name;
    std::function<void(QWidget* outside)> leave;
};

void PrintTo(const LeaveCase& row, std::ostream* os) {
    *os << row.name;
}

class AbortedExit : public SmallForm, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(AbortedExit, KeepsTheQtFocusWhereTheHandlerPutIt) {
    FocusFromCode(edtB);
    reactions["panSel.exit"] = [this] {
        edtA->SetFocus();
        ui::Abort();
    };

    GetParam().leave(Line(edtOut));

    EXPECT_EQ(log, (Log{"edtB.exit", "panSel.exit", "panSel.enter", "edtA.enter"}));
    EXPECT_EQ(form->FocusedControl(), edtA);
    EXPECT_EQ(QApplication::focusWidget(), Line(edtA));
}

INSTANTIATE_TEST_SUITE_P(
    Leaving, AbortedExit,
    ::testing::Values(
        LeaveCase{"TabKey",
                  [](QWidget*) { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }},
        LeaveCase{"MouseClick",
                  [](QWidget* outside) { QTest::mouseClick(outside, Qt::LeftButton); }}),
    lvx::test::CaseName());

// Focus moves that Qt makes by itself, with the reason Qt gives.
struct QtMoveCase {
    std::string name;
    Qt::FocusReason reason;
    bool askTheModel;
};

void PrintTo(const QtMoveCase& row, std::ostream* os) {
    *os << row.name;
}

class QtFocusMove : public SmallForm, public ::testing::WithParamInterface<QtMoveCase> {};

TEST_P(QtFocusMove, GoesToTheModelOnlyWhenTheUserMadeIt) {
    Line(edtB)->setText("12");
    Line(edtB)->setFocus(GetParam().reason);

    if (GetParam().askTheModel) {
        EXPECT_EQ(log, (Log{"edtA.exit", "edtB.enter"}));
        EXPECT_EQ(QApplication::focusWidget(), Line(edtB));
    } else {
        EXPECT_TRUE(log.empty());
        EXPECT_EQ(QApplication::focusWidget(), Line(edtA));
        EXPECT_FALSE(Line(edtB)->hasSelectedText());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, QtFocusMove,
    ::testing::Values(QtMoveCase{"LabelShortcut", Qt::ShortcutFocusReason, true},
                      QtMoveCase{"OwnFocusChain", Qt::TabFocusReason, false},
                      QtMoveCase{"WindowComingBack", Qt::ActiveWindowFocusReason, false}),
    lvx::test::CaseName());

TEST_F(SmallForm, AClickOnAnEditMovesTheFocusThroughTheModel) {
    QTest::mouseClick(Line(edtOut), Qt::LeftButton);

    EXPECT_EQ(log, (Log{"edtA.exit", "panSel.exit", "edtOut.enter"}));
    EXPECT_EQ(QApplication::focusWidget(), Line(edtOut));
}

TEST_F(SmallForm, TypingPastTheMaximumLengthIsRefused) {
    QTest::keyClicks(Line(edtA), "12345");

    EXPECT_EQ(edtA->Text(), "1234");
    EXPECT_EQ(Line(edtA)->text(), "1234");
    EXPECT_EQ(log, (Log(4, "edtA.change")));
}

TEST_F(SmallForm, TheWidgetShowsTheTextTheModelKeeps) {
    FocusFromCode(edtB);
    reactions["edtB.change"] = [this] {
        std::string upper = edtB->Text();
        for (char& c : upper) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        edtB->SetText(upper);
    };

    QTest::keyClicks(Line(edtB), "ab");

    EXPECT_EQ(edtB->Text(), "AB");
    EXPECT_EQ(Line(edtB)->text(), "AB");
}

TEST_F(SmallForm, TheSpeedButtonClickRaisesNoFocusEvent) {
    auto* tool = qobject_cast<QToolButton*>(widget->WidgetFor(button));
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(tool->toolTip(), "Verificar");

    QTest::mouseClick(tool, Qt::LeftButton);

    EXPECT_EQ(log, (Log{"sbtGo.click"}));
    EXPECT_EQ(form->FocusedControl(), edtA);
    EXPECT_EQ(QApplication::focusWidget(), Line(edtA));
}

TEST_F(SmallForm, AnErrorInAHandlerIsShownAndTheFormGoesOn) {
    reactions["sbtGo.click"] = [] { throw std::runtime_error("Falhou a operação."); };

    QTest::mouseClick(widget->WidgetFor(button), Qt::LeftButton);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);

    EXPECT_EQ(errors, (Log{"Falhou a operação."}));
    errors.clear();
    EXPECT_EQ(QApplication::focusWidget(), Line(edtB));
}

TEST_F(SmallForm, WidgetsFollowWhatTheModelSets) {
    auto* tool = widget->WidgetFor(button);
    edtB->SetText("xy");
    edtB->SetReadOnly(true);
    edtOut->SetEnabled(false);
    button->SetVisible(false);
    edtA->SetColor(ui::Color::Of(ui::Color::System::InfoBackground));
    panel->SetGeometry({0, 0, 360, 70});

    EXPECT_EQ(Line(edtB)->text(), "xy");
    EXPECT_TRUE(Line(edtB)->isReadOnly());
    EXPECT_FALSE(Line(edtOut)->isEnabled());
    EXPECT_FALSE(tool->isVisible());
    EXPECT_EQ(Line(edtA)->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(widget->WidgetFor(panel)->height(), 70);
}

TEST_F(SmallForm, AfterAResizeTheWidgetsStandWhereTheModelLaidThemOut) {
    panel->SetAlign(ui::Align::Top);
    edtOut->SetAnchors({true, true, true, false});
    widget->resize(500, 200);
    QCoreApplication::processEvents();

    EXPECT_EQ(form->ClientSize(), (ui::Size{500, 200}));
    EXPECT_EQ(panel->Bounds(), (ui::Rect{0, 0, 500, 64}));
    EXPECT_EQ(edtOut->Bounds(), (ui::Rect{56, 80, 260, 21}));
    for (const ui::Control* c : std::vector<const ui::Control*>{panel, edtOut, edtA}) {
        EXPECT_EQ(widget->WidgetFor(c)->geometry(),
                  QRect(c->Bounds().left, c->Bounds().top, c->Bounds().width, c->Bounds().height))
            << c->Name();
    }
}

TEST_F(SmallForm, TheLabelIsBoldAndNamesItsEdit) {
    auto* lbl = qobject_cast<QLabel*>(widget->WidgetFor(label));
    ASSERT_NE(lbl, nullptr);
    EXPECT_EQ(lbl->text(), "Filial");
    EXPECT_TRUE(lbl->font().bold());
    EXPECT_EQ(lbl->buddy(), Line(edtA));
}

TEST_F(SmallForm, ACloseRequestIsTheFormsToDecide) {
    widget->close();

    EXPECT_EQ(log, (Log{"frmSmall.close"}));
    EXPECT_FALSE(form->Visible());
    EXPECT_FALSE(widget->isVisible());
}

TEST_F(SmallForm, EscClosesOnlyAFormThatSaysSo) {
    QTest::keyClick(Line(edtA), Qt::Key_Escape);
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(form->Visible());

    form->SetClosesOnEscape(true);
    QTest::keyClick(Line(edtA), Qt::Key_Escape, Qt::ShiftModifier);
    EXPECT_TRUE(form->Visible());
    QTest::keyClick(Line(edtA), Qt::Key_Escape);
    EXPECT_EQ(log, (Log{"frmSmall.close"}));
    EXPECT_FALSE(form->Visible());
}

TEST_F(SmallForm, DestroyingTheFormDeletesItsWidget) {
    form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(widget.isNull());
}

}  // namespace
