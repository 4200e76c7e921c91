#pragma once

#include <QMainWindow>

#include <memory>
#include <string>

#include "host/module_loader.h"

class QLabel;
class QMdiArea;

namespace ui {
class Form;
}

namespace lvx::host {

// A screen the menus offer: the caption it is known by and the module that opens it.
struct ScreenEntry {
    const char* menu;
    const char* caption;
    const char* module;
};

// The host's MDI main window: the screens' menus, the Window menu and a status bar. The
// application's main form stands for it in the control model; the modules' screens become
// its MDI children.
class MainWindow final : public QMainWindow {
    Q_OBJECT

public:
    MainWindow(ModuleLoader& loader, const QString& configDescription);
    ~MainWindow() override;

    QMdiArea& MdiArea() const { return *m_mdiArea; }
    ui::Form& MainForm() const { return *m_mainForm; }

    // Loads the module when needed and calls its IniProc, as a user action: a refusal or an
    // error of the module shows in the error display and the host goes on.
    void OpenModule(const std::string& name);
    // Unloads every module, closing their screens first.
    void UnloadModules();

private:
    void BuildMenus();
    void ShowModules();

    ModuleLoader& m_loader;
    QMdiArea* m_mdiArea;
    QLabel* m_modulesLabel;
    ui::Form* m_mainForm;
};

}  // namespace lvx::host
