#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/case_name.h"
#include "tests/ui/platform_scope.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace {

class ApplicationTest : public ::testing::Test {
protected:
    ui::Form& Create(const std::string& name, ui::FormStyle style = ui::FormStyle::MdiChild) {
        return app.CreateForm([&] {
            auto form = std::make_unique<ui::Form>(name);
            form->SetStyle(style);
            return form;
        });
    }

    uitest::PlatformScope scope;
    ui::Application& app = ui::Application::Instance();
    bool destroyed = false;
};

TEST_F(ApplicationTest, OwnsTheFormsItCreatesAfterTheirCreationHandler) {
    std::vector<std::string> steps;
    ui::Form& form = app.CreateForm([&] {
        auto f = std::make_unique<ui::Form>("frmFechaCustMedCtbl");
        f->OnCreate.Bind("FormCreate", [&](ui::Component&) { steps.push_back("create"); });
        return f;
    });
    EXPECT_EQ(steps, std::vector<std::string>{"create"});
    EXPECT_TRUE(app.Owns(&form));
    EXPECT_EQ(scope.platform.added, std::vector<std::string>{"frmFechaCustMedCtbl"});
}

TEST_F(ApplicationTest, AFailingCreationFreesTheFormAndPassesTheErrorOn) {
    EXPECT_THROW(app.CreateForm([&] {
        auto f = std::make_unique<ui::Form>("frmFalha");
        f->Destroying.Connect([&] { destroyed = true; });
        f->OnCreate.Bind("FormCreate",
                         [](ui::Component&) { throw std::runtime_error("sem conexão"); });
        return f;
    }),
                 std::runtime_error);
    EXPECT_TRUE(destroyed);
    EXPECT_TRUE(app.Forms().empty());
    EXPECT_TRUE(scope.platform.added.empty());
}

TEST_F(ApplicationTest, AFaultyDefinitionIsReportedInTheUsersWords) {
    try {
        app.CreateForm([]() -> std::unique_ptr<ui::Form> {
            throw std::logic_error("control edtX: unknown kind Foo");
        });
        FAIL() << "the form was created";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Não foi possível abrir a tela: a definição dela tem um erro.\n"
                     "control edtX: unknown kind Foo");
    }
    EXPECT_TRUE(app.Forms().empty());
}

TEST_F(ApplicationTest, ShowingAnMdiChildMakesItTheActiveForm) {
    ui::Form& first = Create("frmA");
    ui::Form& second = Create("frmB");
    first.Show();
    second.Show();
    EXPECT_EQ(app.ActiveForm(), &second);
    second.SetWindowState(ui::WindowState::Maximized);
    EXPECT_EQ(second.State(), ui::WindowState::Maximized);
    first.Show();
    EXPECT_EQ(app.ActiveForm(), &first);
    app.Destroy(first);
    EXPECT_EQ(app.ActiveForm(), nullptr);
    EXPECT_EQ(app.Forms().size(), 1u);
}

struct CloseCase {
    const char* name;
    ui::FormStyle style;
    bool handlerSets;  // whether the close handler overrides the default
    ui::CloseAction chosen;
    bool visibleAfter;
    ui::WindowState stateAfter;
    bool aliveAfter;
};

void PrintTo(const CloseCase& row, std::ostream* out) {
    *out << row.name;
}

class FormClose : public ApplicationTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(FormClose, CarriesOutWhatTheCloseHandlerDecided) {
    const CloseCase& c = GetParam();
    ui::Form& form = Create("frmFechaCustMedCtbl", c.style);
    form.Destroying.Connect([this] { destroyed = true; });
    form.OnClose.Bind("FormClose", [&](ui::Component&, ui::CloseAction& action) {
        if (c.handlerSets) {
            action = c.chosen;
        }
    });
    form.Show();
    ui::Dispatcher::Run([&] {
        form.Close();
        EXPECT_FALSE(destroyed) << "freed inside the action that closed it";
    });
    EXPECT_EQ(destroyed, !c.aliveAfter);
    EXPECT_EQ(app.Owns(&form), c.aliveAfter);
    if (c.aliveAfter) {
        EXPECT_EQ(form.Visible(), c.visibleAfter);
        EXPECT_EQ(form.State(), c.stateAfter);
    } else {
        EXPECT_EQ(scope.platform.removed, std::vector<std::string>{"frmFechaCustMedCtbl"});
        EXPECT_EQ(app.ActiveForm(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Actions, FormClose,
    ::testing::Values(CloseCase{"MdiChildMinimizesByDefault", ui::FormStyle::MdiChild, false,
                                ui::CloseAction::None, true, ui::WindowState::Minimized, true},
                      CloseCase{"PlainFormHidesByDefault", ui::FormStyle::Normal, false,
                                ui::CloseAction::None, false, ui::WindowState::Normal, true},
                      CloseCase{"HandlerHides", ui::FormStyle::MdiChild, true,
                                ui::CloseAction::Hide, false, ui::WindowState::Normal, true},
                      CloseCase{"HandlerRefuses", ui::FormStyle::MdiChild, true,
                                ui::CloseAction::None, true, ui::WindowState::Normal, true},
                      CloseCase{"HandlerFrees", ui::FormStyle::MdiChild, true,
                                ui::CloseAction::Free, false, ui::WindowState::Normal, false}),
    lvx::test::CaseName());

TEST_F(ApplicationTest, AFormFreedTwiceInOneActionGoesOnce) {
    ui::Form& form = Create("frmA");
    form.SetDefaultCloseAction(ui::CloseAction::Free);
    int destructions = 0;
    form.Destroying.Connect([&] { ++destructions; });
    ui::Dispatcher::Run([&] {
        form.Close();
        form.Close();
    });
    EXPECT_EQ(destructions, 1);
    EXPECT_TRUE(app.Forms().empty());
}

TEST_F(ApplicationTest, CursorBusyAndBoxesGoToThePlatform) {
    ui::Form& main = Create("frmPrincipal", ui::FormStyle::MdiForm);
    app.SetMainForm(&main);
    app.SetCursor(ui::crHourGlass);
    EXPECT_EQ(app.Cursor(), ui::crHourGlass);
    app.HideBusy();  // none shows: harmless
    app.ShowBusy(*app.MainForm(), 6);
    EXPECT_EQ(app.BusyKind(), 6);
    app.HideBusy();
    app.HideBusy();
    EXPECT_EQ(app.BusyKind(), 0);
    app.MessageBox("Operação realizada com sucesso.");
    app.ShowError("Lote deve ser informado.");
    EXPECT_EQ(scope.platform.cursors, std::vector<int>{ui::crHourGlass});
    EXPECT_EQ(scope.platform.busy,
              (std::vector<lvx::test::RecordingPlatform::Busy>{{"frmPrincipal", 6}}));
    EXPECT_EQ(scope.platform.hides, 1);
    EXPECT_EQ(scope.platform.messages, std::vector<std::string>{"Operação realizada com sucesso."});
    EXPECT_EQ(scope.platform.errors, std::vector<std::string>{"Lote deve ser informado."});
}

}  // namespace
