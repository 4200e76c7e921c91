/*
 * Drives the host's main window through its menus and OpenModule, with real Qt widgets and a
 * module taken from LVX_MODULES_DIR. A test gets its own window, loader and platform, but the
 * application and the dispatcher are shared, so SetUp hooks the fixture into them and TearDown
 * unhooks it. The outcome is then read from the visible MDI children, from the loader and from the
 * texts caught in boxes.
 */
#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/main_window.h"
#include "host/module_loader.h"
#include "qt/platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace {

const char kCaption[] = "Fechamento de Custo Médio Contábil";

// The host's window on the offscreen platform, with the real module and the message boxes
// caught.
class HostWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps a reference to argc and uses argv for as long as it lives, hence the
        // statics. Qt allows one application object per process, so an existing one is reused.
        static int argc = 1;
        static char name[] = "host_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            new QApplication(argc, argv);
        }
    }
    void SetUp() override {
        platform.SetBoxHook(
            [this](qtui::QtPlatform::BoxKind, const std::string& text) { boxes.push_back(text); });
        app.SetPlatform(&platform);
        ui::Dispatcher::SetErrorDisplay([this](const std::string& text) { app.ShowError(text); });
        window = std::make_unique<lvx::host::MainWindow>(loader, "test");
        platform.SetMdiArea(&window->MdiArea());
        window->show();
    }
    // The modules go first, while the window and the platform their screens use still exist. The
    // error display and the platform pointer refer to this fixture, so the shared objects must let
    // go of them before its members are destroyed.
    void TearDown() override {
        window->UnloadModules();
        window.reset();
        ui::Dispatcher::SetErrorDisplay(nullptr);
        app.SetPlatform(nullptr);
    }

    std::vector<QMdiSubWindow*> VisibleChildren() const {
        // Queued events run first, so the list reflects what they change. A subwindow can be
        // listed while hidden, so visibility is checked separately.
        QCoreApplication::processEvents();
        std::vector<QMdiSubWindow*> shown;
        for (QMdiSubWindow* sub : window->MdiArea().subWindowList()) {
            if (sub->isVisible()) {
                shown.push_back(sub);
            }
        }
        return shown;
    }
    QAction* MenuAction(const QString& menu, const QString& text) const {
        for (QAction* top : window->menuBar()->actions()) {
            // text() returns a copy, so stripping the mnemonic mark leaves the menu as it is:
            // "&Janela" compares equal to "Janela".
            if (top->text().remove('&') == menu && top->menu()) {
                for (QAction* action : top->menu()->actions()) {
                    if (action->text().remove('&') == text) {
                        return action;
                    }
                }
            }
        }
        return nullptr;
    }

    ui::Application& app = ui::Application::Instance();
    qtui::QtPlatform platform;
    lvx::host::ModuleLoader loader{LVX_MODULES_DIR};
    std::unique_ptr<lvx::host::MainWindow> window;
    std::vector<std::string> boxes;
};

TEST_F(HostWindow, MainFormStandsForTheWindow) {
    EXPECT_EQ(app.MainForm(), &window->MainForm());
    EXPECT_EQ(window->MainForm().Style(), ui::FormStyle::MdiForm);
}

TEST_F(HostWindow, MenuOpensTheScreenOnceAsAnMdiChild) {
    QAction* open = MenuAction("Contabilidade", kCaption);
    ASSERT_NE(open, nullptr);
    open->trigger();
    open->trigger();

    const auto children = VisibleChildren();
    ASSERT_EQ(children.size(), 1u);
    EXPECT_EQ(children.front()->windowTitle(), QString(kCaption));
    EXPECT_EQ(window->MdiArea().activeSubWindow(), children.front());
    EXPECT_TRUE(boxes.empty());
}

TEST_F(HostWindow, ScreenClosedByItsWindowOpensAgainFromTheMenu) {
    QAction* open = MenuAction("Contabilidade", kCaption);
    ASSERT_NE(open, nullptr);
    open->trigger();
    ASSERT_EQ(VisibleChildren().size(), 1u);
    VisibleChildren().front()->close();
    EXPECT_TRUE(VisibleChildren().empty());
    // Closing the child frees the form but keeps the module loaded, so Find still returns it, now
    // with no forms.
    EXPECT_TRUE(loader.Find("Pkg_Lvx47520")->Forms().empty());

    open->trigger();
    ASSERT_EQ(VisibleChildren().size(), 1u);
    EXPECT_EQ(VisibleChildren().front()->windowTitle(), QString(kCaption));
}

TEST_F(HostWindow, RefusedModuleShowsAnErrorAndTheHostGoesOn) {
    window->OpenModule("Pkg_Ausente");
    // Has to be an ASSERT, because front() on an empty vector is undefined.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes.front().find("Pkg_Ausente"), std::string::npos) << boxes.front();

    window->OpenModule("Pkg_Lvx47520");
    EXPECT_EQ(VisibleChildren().size(), 1u);
}

TEST_F(HostWindow, UnloadClosesTheScreenAndUnloadsTheModule) {
    window->OpenModule("Pkg_Lvx47520");
    ASSERT_EQ(VisibleChildren().size(), 1u);
    QAction* unload = MenuAction("Janela", "Descarregar módulos");
    ASSERT_NE(unload, nullptr);
    unload->trigger();
    EXPECT_TRUE(VisibleChildren().empty());
    EXPECT_TRUE(loader.LoadedNames().empty());

    window->OpenModule("Pkg_Lvx47520");
    EXPECT_EQ(VisibleChildren().size(), 1u);
}

}  // namespace
