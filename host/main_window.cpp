#include "host/main_window.h"

#include <QAction>
#include <QLabel>
#include <QMdiArea>
#include <QMenuBar>
#include <QStatusBar>

#include <map>

#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace lvx::host {

namespace {

const ScreenEntry kScreens[] = {
    {"Contabilidade", "Fechamento de Custo Médio Contábil", "Pkg_Lvx47520"},
};

const char kTitle[] = "Lvx";

}  // namespace

MainWindow::MainWindow(ModuleLoader& loader, const QString& configDescription)
    : m_loader(loader), m_mdiArea(new QMdiArea), m_modulesLabel(new QLabel) {
    setWindowTitle(kTitle);
    m_mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setCentralWidget(m_mdiArea);
    BuildMenus();
    statusBar()->addWidget(new QLabel(configDescription), 1);
    statusBar()->addPermanentWidget(m_modulesLabel);
    ShowModules();

    // The platform builds no widget for an MDI form: this window is its widget.
    m_mainForm = &ui::Application::Instance().CreateForm([] {
        auto form = std::make_unique<ui::Form>("frmPrincipal");
        form->SetStyle(ui::FormStyle::MdiForm);
        form->SetCaption(kTitle);
        return form;
    });
    ui::Application::Instance().SetMainForm(m_mainForm);
}

MainWindow::~MainWindow() {
    ui::Application& app = ui::Application::Instance();
    if (app.Owns(m_mainForm)) {
        app.Destroy(*m_mainForm);
    }
}

void MainWindow::BuildMenus() {
    std::map<std::string, QMenu*> menus;
    for (const ScreenEntry& screen : kScreens) {
        QMenu*& menu = menus[screen.menu];
        if (!menu) {
            menu = menuBar()->addMenu(QString::fromUtf8(screen.menu));
        }
        const std::string module = screen.module;
        menu->addAction(QString::fromUtf8(screen.caption), this,
                        [this, module] { OpenModule(module); });
    }

    QMenu* window = menuBar()->addMenu("&Janela");
    window->addAction("&Cascata", m_mdiArea, &QMdiArea::cascadeSubWindows);
    window->addAction("&Lado a lado", m_mdiArea, &QMdiArea::tileSubWindows);
    window->addSeparator();
    window->addAction("&Descarregar módulos", this, [this] { UnloadModules(); });
}

void MainWindow::OpenModule(const std::string& name) {
    ui::Dispatcher::Run([this, &name] { m_loader.Open(name); });
    ShowModules();
}

void MainWindow::UnloadModules() {
    ui::Dispatcher::Run([this] { m_loader.UnloadAll(); });
    ShowModules();
}

void MainWindow::ShowModules() {
    QStringList names;
    for (const std::string& name : m_loader.LoadedNames()) {
        names << QString::fromStdString(name);
    }
    m_modulesLabel->setText(names.isEmpty() ? QString("Nenhum módulo carregado")
                                            : "Módulos: " + names.join(", "));
}

}  // namespace lvx::host
