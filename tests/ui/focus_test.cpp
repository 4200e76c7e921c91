/*
 * Checks the order of focus events when the focus moves between nested containers, and where it
 * ends when a handler moves it again, aborts or throws. FocusForm builds a small screen whose
 * handlers log themselves and then look up a scripted reaction for that event. The parameterised
 * test shows the form, clears what that logged, installs the reactions, makes one move inside a
 * Dispatcher run and compares log, focus and errors. Two separate groups cover showing the form
 * twice and containers that are hidden or disabled.
 */
#include <algorithm>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "ui/abort.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace {

using Log = std::vector<std::string>;

// What a handler does after logging itself.
struct Reaction {
    std::string focusTo;  // empty: moves no focus
    bool abort = false;
    bool fail = false;
};

// A closing-screen-like form: the selection panel with the branch code, its search button,
// the disabled name and the date; the batch panel with the batch code; a tool panel with a
// speed button. Every control and container logs its focus events.
class FocusForm {
public:
    // The tab orders set here decide the expected rows: within panFilial the code comes first,
    // edtNmFilial is 2 and depData 3, and panLote follows panFilial.
    FocusForm() : form("frmFocus") {
        auto& menu = form.Add(std::make_unique<ui::Panel>("panMenu"));
        button = &menu.Add(std::make_unique<ui::SpeedButton>("sbtGeraLote"));
        auto& filial = form.Add(std::make_unique<ui::Panel>("panFilial"));
        filial.SetTabOrder(1);
        edtCdFilial = &filial.Add(std::make_unique<ui::Edit>("edtCdFilial"));
        filial.Add(std::make_unique<ui::SpeedButton>("btpPesqFilial"));
        auto& name = filial.Add(std::make_unique<ui::Edit>("edtNmFilial"));
        // Disabled, so tabbing from edtCdFilial has to pass over it to depData.
        name.SetEnabled(false);
        name.SetTabOrder(2);
        depData = &filial.Add(std::make_unique<ui::DateEdit>("depData"));
        depData->SetTabOrder(3);
        auto& lote = form.Add(std::make_unique<ui::Panel>("panLote"));
        lote.SetTabOrder(2);
        edtLote = &lote.Add(std::make_unique<ui::Edit>("edtLote"));
        // The controls whose enter and exit are logged. panMenu and the two speed buttons are not
        // among them.
        for (ui::Control* c :
             std::vector<ui::Control*>{&filial, &lote, &name, edtCdFilial, depData, edtLote}) {
            Watch(*c);
        }
        button->OnClick.Bind("click",
                             [this](ui::Component&) { log.push_back("sbtGeraLote.click"); });
        form.FocusChanged.Connect([this](ui::Control* c) { focusChanges.push_back(c); });
        ui::Dispatcher::SetErrorDisplay(
            [this](const std::string& text) { errors.push_back(text); });
    }
    // The display captures this and is shared by the program, so it must not outlast the object.
    ~FocusForm() { ui::Dispatcher::SetErrorDisplay(nullptr); }

    ui::Control& Named(const std::string& name) { return form.Get<ui::Control>(name); }

    ui::Form form;
    // This pointer and the three after it refer to controls owned by form and are valid as long as
    // it is.
    ui::Edit* edtCdFilial = nullptr;
    ui::DateEdit* depData = nullptr;
    ui::Edit* edtLote = nullptr;
    ui::SpeedButton* button = nullptr;
    // Keyed by logged event, such as "panFilial.exit". An entry is not used up, so it applies
    // again if the event recurs.
    std::map<std::string, Reaction> reactions;
    Log log;
    Log errors;
    std::vector<ui::Control*> focusChanges;

private:
    void Watch(ui::Control& c) {
        c.OnEnter.Bind(c.Name() + "Enter",
                       [this](ui::Component& s) { Handle(s.Name() + ".enter"); });
        c.OnExit.Bind(c.Name() + "Exit", [this](ui::Component& s) { Handle(s.Name() + ".exit"); });
    }
    // Logs before reacting, so the events of a nested move follow the one that caused it. With a
    // reaction that refocuses edtCdFilial, "panFilial.exit" is followed by "panFilial.enter" and
    // "edtCdFilial.enter".
    void Handle(const std::string& event) {
        log.push_back(event);
        const auto it = reactions.find(event);
        if (it == reactions.end()) {
            return;
        }
        if (!it->second.focusTo.empty()) {
            Named(it->second.focusTo).SetFocus();
        }
        if (it->second.abort) {
            // Does not return, so a reaction with both flags set would abort and not reach the
            // failure.
            ui::Abort();
        }
        if (it->second.fail) {
            throw std::runtime_error(event + " failed");
        }
    }
};

enum class Move { Tab, ShiftTab, SetFocus, Click };

struct FocusCase {
    const char* name;
    const char* start;
    Move move;
    // Left empty in the Tab and ShiftTab rows, where the form picks the next control.
    const char* target;  // SetFocus and Click
    std::map<std::string, Reaction> reactions;
    Log expectedLog;
    const char* expectedFocus;
    Log expectedErrors;
};

void PrintTo(const FocusCase& row, std::ostream* out) {
    *out << row.name;
}

class FocusMove : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusMove, RunsTheEventChainAndLeavesTheFocus) {
    const FocusCase& c = GetParam();
    FocusForm f;
    // Must come before Show, which enters the active control.
    f.form.SetActiveControl(&f.Named(c.start));
    f.form.Show();
    // Showing the form has already logged enter events and a focus change. Both lists are emptied
    // so that the checks see the tested move alone, and the reactions are set afterwards so that
    // they cannot affect the showing.
    f.log.clear();
    f.focusChanges.clear();
    f.reactions = c.reactions;

    // Run absorbs aborts and passes errors to the display, which is how they reach f.errors
    // instead of ending the test.
    ui::Dispatcher::Run([&] {
        switch (c.move) {
            case Move::Tab:
                f.form.SelectNext(true);
                break;
            case Move::ShiftTab:
                f.form.SelectNext(false);
                break;
            case Move::SetFocus:
                f.Named(c.target).SetFocus();
                break;
            case Move::Click:
                f.form.UserClick(f.Named(c.target));
                break;
        }
    });

    EXPECT_EQ(f.log, c.expectedLog);
    // Stops before the pointer is used for the name if nothing has the focus.
    ASSERT_NE(f.form.FocusedControl(), nullptr);
    EXPECT_EQ(f.form.FocusedControl()->Name(), c.expectedFocus);
    EXPECT_EQ(f.errors, c.expectedErrors);
    // The rendering hears of every move that ran, completed or cancelled, and of no other.
    const bool moved = std::any_of(
        c.expectedLog.begin(), c.expectedLog.end(),
        [](const std::string& e) { return e.ends_with(".enter") || e.ends_with(".exit"); });
    if (moved) {
        ASSERT_FALSE(f.focusChanges.empty());
        // The last notification must name the control that really has the focus, also when the
        // move was cancelled and the focus went back.
        EXPECT_EQ(f.focusChanges.back(), f.form.FocusedControl());
    } else {
        // Covers the speed button click, which logs just "sbtGeraLote.click", and the refused
        // SetFocus, which logs nothing.
        EXPECT_TRUE(f.focusChanges.empty());
    }
}

const Reaction kRefocusBranchAndAbort{"edtCdFilial", true, false};

// In EnterHandlerMovesOnFromWhereThePointerIs the move towards edtLote has got as far as panLote
// when its handler asks for depData. The nested move therefore exits panLote but not edtLote,
// which was not entered yet, then enters panFilial and depData, and the rest of the first move is
// dropped. In FieldExitRefocusesItselfAndThePanelExitNeverRuns the panel has not been left, so the
// log holds just the field's own exit and enter.
INSTANTIATE_TEST_SUITE_P(
    Focus, FocusMove,
    ::testing::Values(
        FocusCase{"TabWithinThePanelSkipsDisabledAndNonFocusable",
                  "edtCdFilial",
                  Move::Tab,
                  "",
                  {},
                  {"edtCdFilial.exit", "depData.enter"},
                  "depData",
                  {}},
        FocusCase{"TabOutOfThePanelExitsInsideOutAndEntersOutsideIn",
                  "depData",
                  Move::Tab,
                  "",
                  {},
                  {"depData.exit", "panFilial.exit", "panLote.enter", "edtLote.enter"},
                  "edtLote",
                  {}},
        FocusCase{"ShiftTabWrapsAround",
                  "edtCdFilial",
                  Move::ShiftTab,
                  "",
                  {},
                  {"edtCdFilial.exit", "panFilial.exit", "panLote.enter", "edtLote.enter"},
                  "edtLote",
                  {}},
        FocusCase{"PanelExitGivesTheFocusBackAndAborts",
                  "depData",
                  Move::Tab,
                  "",
                  {{"panFilial.exit", kRefocusBranchAndAbort}},
                  {"depData.exit", "panFilial.exit", "panFilial.enter", "edtCdFilial.enter"},
                  "edtCdFilial",
                  {}},
        FocusCase{"NestedMoveWithoutAbortStillCancelsTheRest",
                  "depData",
                  Move::Tab,
                  "",
                  {{"panFilial.exit", Reaction{"edtCdFilial", false, false}}},
                  {"depData.exit", "panFilial.exit", "panFilial.enter", "edtCdFilial.enter"},
                  "edtCdFilial",
                  {}},
        FocusCase{"FieldExitRefocusesItselfAndThePanelExitNeverRuns",
                  "edtCdFilial",
                  Move::SetFocus,
                  "edtLote",
                  {{"edtCdFilial.exit", kRefocusBranchAndAbort}},
                  {"edtCdFilial.exit", "edtCdFilial.enter"},
                  "edtCdFilial",
                  {}},
        FocusCase{"AbortWithoutMovingReturnsTheFocusSilently",
                  "depData",
                  Move::Tab,
                  "",
                  {{"panFilial.exit", Reaction{"", true, false}}},
                  {"depData.exit", "panFilial.exit"},
                  "depData",
                  {}},
        FocusCase{"ErrorInAnEnterIsShownAndTheFocusReturns",
                  "depData",
                  Move::Tab,
                  "",
                  {{"panLote.enter", Reaction{"", false, true}}},
                  {"depData.exit", "panFilial.exit", "panLote.enter"},
                  "depData",
                  {"panLote.enter failed"}},
        FocusCase{"EnterHandlerMovesOnFromWhereThePointerIs",
                  "edtCdFilial",
                  Move::SetFocus,
                  "edtLote",
                  {{"panLote.enter", Reaction{"depData", false, false}}},
                  {"edtCdFilial.exit", "panFilial.exit", "panLote.enter", "panLote.exit",
                   "panFilial.enter", "depData.enter"},
                  "depData",
                  {}},
        FocusCase{"ClickOnAnEditMovesTheFocus",
                  "edtCdFilial",
                  Move::Click,
                  "edtLote",
                  {},
                  {"edtCdFilial.exit", "panFilial.exit", "panLote.enter", "edtLote.enter"},
                  "edtLote",
                  {}},
        FocusCase{"ClickOnASpeedButtonRaisesNoFocusEvent",
                  "edtCdFilial",
                  Move::Click,
                  "sbtGeraLote",
                  {},
                  {"sbtGeraLote.click"},
                  "edtCdFilial",
                  {}},
        FocusCase{"SetFocusOnADisabledControlIsAnError",
                  "edtCdFilial",
                  Move::SetFocus,
                  "edtNmFilial",
                  {},
                  {},
                  "edtCdFilial",
                  {"Erro interno do programa: a operação foi interrompida.\n"
                   "cannot focus edtNmFilial: it is disabled, invisible or takes no focus"}}),
    lvx::test::CaseName());

TEST(FocusFirstShow, EntersTheContainersOfTheActiveControlOnce) {
    FocusForm f;
    f.form.SetActiveControl(f.edtCdFilial);
    f.form.Show();
    // A second Show of the visible form must add neither events nor a focus change.
    f.form.Show();
    EXPECT_EQ(f.log, (Log{"panFilial.enter", "edtCdFilial.enter"}));
    EXPECT_EQ(f.focusChanges, std::vector<ui::Control*>{f.edtCdFilial});
    EXPECT_TRUE(f.edtCdFilial->Focused());
}

TEST(FocusRefusal, HiddenOrDisabledContainersKeepTheirControlsFromTheFocus) {
    FocusForm f;
    f.form.SetActiveControl(f.edtCdFilial);
    f.form.Show();
    f.log.clear();
    f.Named("panLote").SetVisible(false);
    // No Dispatcher run surrounds this call, so the std::logic_error reaches the test directly.
    EXPECT_THROW(f.edtLote->SetFocus(), std::logic_error);
    f.Named("panLote").SetVisible(true);
    // Visible again but disabled: the state of the container alone is enough to bar edtLote, which
    // is itself enabled.
    f.Named("panLote").SetEnabled(false);
    EXPECT_FALSE(f.edtLote->CanFocus());
    // Unlike SetFocus above, a click on a control that cannot take the focus is ignored, with no
    // exception and no log entry.
    f.form.UserClick(*f.edtLote);
    // With panLote out of reach, two steps go from edtCdFilial to depData and back again. The
    // focus stays inside panFilial, so the panel logs no exit or enter.
    f.form.SelectNext();
    f.form.SelectNext();
    EXPECT_EQ(f.log,
              (Log{"edtCdFilial.exit", "depData.enter", "depData.exit", "edtCdFilial.enter"}));
    EXPECT_TRUE(f.edtCdFilial->Focused());
}

}  // namespace
