#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/ui/platform_scope.h"
#include "ui/abort.h"
#include "ui/dispatcher.h"

namespace {

class DispatcherTest : public ::testing::Test {
protected:
    DispatcherTest() {
        ui::Dispatcher::SetErrorDisplay([this](const std::string& text) { shown.push_back(text); });
    }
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
    EXPECT_EQ(ui::Dispatcher::Depth(), 0);
}

TEST_F(DispatcherTest, ErrorsReachTheDisplayWithTheirOwnText) {
    ui::Dispatcher::Run([&] {
        throw std::runtime_error("Filial não cadastrada.");
        steps.push_back("after");
    });
    ui::Dispatcher::Run([] { throw 42; });
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0], "Filial não cadastrada.");
    EXPECT_FALSE(shown[1].empty());
    EXPECT_TRUE(steps.empty());
}

TEST_F(DispatcherTest, NestedRunReportsItsErrorAndTheOuterActionGoesOn) {
    ui::Dispatcher::Run([&] {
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
                steps.push_back("deferred at depth " + std::to_string(ui::Dispatcher::Depth()));
                ui::Dispatcher::Defer([&] { steps.push_back("deferred by deferred"); });
            });
            steps.push_back("inner done");
        });
        steps.push_back("outer done");
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"inner done", "outer done", "deferred at depth 1",
                                               "deferred by deferred"}));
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
    uitest::PlatformScope scope;
    ui::Dispatcher::Run([] { throw std::runtime_error("Lote já cadastrado."); });
    EXPECT_EQ(scope.platform.errors, std::vector<std::string>{"Lote já cadastrado."});
}

}  // namespace
