/*
 * Checks what ui::Dispatcher does with an action that aborts, throws, nests another run or defers
 * work. The fixture replaces the error display with one that collects texts in shown, while the
 * actions log their progress in steps; comparing both tells what the user saw and how far the code
 * got. The final test uses no fixture, so that the default display can be observed through the
 * platform scope.
 */
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/ui/platform_scope.h"
#include "ui/abort.h"
#include "ui/dispatcher.h"

namespace {

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() {
        ui::Dispatcher::SetErrorDisplay([this](const std::string& text) { shown.push_back(text); });
    }
    // The display is shared by the whole program and its lambda captures this, so it must be taken
    // down before the fixture's members go.
    ~DispatcherTest() override { ui::Dispatcher::SetErrorDisplay(nullptr); }

    std::vector<std::string> shown;
    std::vector<std::string> steps;
};

TEST_F(DispatcherTest, AbortEndsTheActionSilently) {
    ui::Dispatcher::Run([&] {
        steps.push_back("before");
        ui::Abort();
        steps.push_back("after");
    });
    EXPECT_EQ(steps, std::vector<std::string>{"before"});
    EXPECT_TRUE(shown.empty());
    // The depth must return to 0 although the action was left early.
    EXPECT_EQ(ui::Dispatcher::Depth(), 0);
}

// What the error display gets for each kind of error a handler raises.
struct ErrorCase {
    const char* name;
    std::function<void()> raise;
    std::string shown;
};

void PrintTo(const ErrorCase& row, std::ostream* out) {
    *out << row.name;
}

class ErrorDisplay : public DispatcherTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorDisplay, GetsAMessageForTheUser) {
    ui::Dispatcher::Run([&] {
        GetParam().raise();
        steps.push_back("after");
    });
    // Exactly one message per error, and the line after the raise has not run.
    EXPECT_EQ(shown, std::vector<std::string>{GetParam().shown});
    EXPECT_TRUE(steps.empty());
}

// Shown alone for something that is no std::exception, such as the thrown 42, and followed by a
// newline and what() for a std::logic_error. A std::runtime_error shows its own text without it.
const std::string kInternal = "Erro interno do programa: a operação foi interrompida.";

INSTANTIATE_TEST_SUITE_P(
    Kinds, ErrorDisplay,
    ::testing::Values(ErrorCase{"RuntimeErrorAsItIs",
                                [] { throw std::runtime_error("Filial não cadastrada."); },
                                "Filial não cadastrada."},
                      ErrorCase{"ProgramFaultWithItsTextAsTheDetail",
                                [] { throw std::logic_error("form frmX has no component edtY"); },
                                kInternal + "\nform frmX has no component edtY"},
                      ErrorCase{"AnythingElse", [] { throw 42; }, kInternal}),
    lvx::test::CaseName());

TEST_F(DispatcherTest, NestedRunReportsItsErrorAndTheOuterActionGoesOn) {
    ui::Dispatcher::Run([&] {
        // The inner run handles its own error, so nothing propagates and the outer lambda
        // continues.
        ui::Dispatcher::Run([] { throw std::runtime_error("inner"); });
        steps.push_back("outer goes on");
        ui::Dispatcher::Run([] { ui::Abort(); });
        steps.push_back("still going");
    });
    EXPECT_EQ(shown, std::vector<std::string>{"inner"});
    EXPECT_EQ(steps, (std::vector<std::string>{"outer goes on", "still going"}));
}

TEST_F(DispatcherTest, DeferredWorkRunsAfterTheOutermostRun) {
    ui::Dispatcher::Run([&] {
        ui::Dispatcher::Run([&] {
            ui::Dispatcher::Defer([&] {
                // The task was deferred at depth 2 but waits for both runs to finish, then runs at
                // depth 1. What it defers in turn is run as well, after it.
                steps.push_back("deferred at depth " + std::to_string(ui::Dispatcher::Depth()));
                ui::Dispatcher::Defer([&] { steps.push_back("deferred by deferred"); });
            });
            steps.push_back("inner done");
        });
        steps.push_back("outer done");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"inner done", "outer done", "deferred at depth 1",
                                               "deferred by deferred"}));
    // With no run in progress there is nothing to wait for, so the task has already run when Defer
    // returns.
    ui::Dispatcher::Defer([&] { steps.push_back("outside any run"); });
    EXPECT_EQ(steps.back(), "outside any run");
}

TEST_F(DispatcherTest, AFailingDeferredTaskIsReportedAndTheOthersStillRun) {
    ui::Dispatcher::Run([&] {
        ui::Dispatcher::Defer([] { throw std::runtime_error("deferred failed"); });
        ui::Dispatcher::Defer([&] { steps.push_back("second"); });
    });
    EXPECT_EQ(shown, std::vector<std::string>{"deferred failed"});
    EXPECT_EQ(steps, std::vector<std::string>{"second"});
}

TEST(DispatcherDefaultDisplay, IsTheApplicationErrorDisplay) {
    // Has to be alive during the run, since its platform collects the errors read below.
    uitest::PlatformScope scope;
    ui::Dispatcher::Run([] { throw std::runtime_error("Lote já cadastrado."); });
    EXPECT_EQ(scope.platform.errors, std::vector<std::string>{"Lote já cadastrado."});
}

}  // namespace
