#include <QApplication>
#include <QMdiArea>
#include <QTimer>

#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>

#include "framework/config/client_config.h"
#include "host/database_check.h"
#include "host/host_setup.h"
#include "host/main_window.h"
#include "host/module_loader.h"
#include "qt/platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"

namespace {

QString Describe(const lvx::host::HostConfig& config) {
    const QString file =
        config.file ? QString::fromStdString(config.file->string()) : QString("valores padrão");
    return QString("Configuração: %1  |  Servidor de aplicação: %2%3:%4")
        .arg(file, config.config.appserverTls ? "https://" : "",
             QString::fromStdString(config.config.appserverHost))
        .arg(config.config.appserverPort);
}

}  // namespace

int main(int argc, char* argv[]) {
    // Arguments and configuration first: --help and a bad argument need no display.
    lvx::host::CommandLine line;
    lvx::host::HostConfig config;
    try {
        QStringList arguments;
        for (int i = 0; i < argc; ++i) {
            arguments << QString::fromLocal8Bit(argv[i]);
        }
        line = lvx::host::ParseCommandLine(arguments);
        if (!line.print.empty()) {
            std::fputs(line.print.c_str(), stdout);
            return 0;
        }
        config = lvx::host::LoadHostConfig(line.configFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "lvx-host: %s\n", e.what());
        return 2;
    }
    lvx::SetCurrentConfig(config.config);
    if (line.checkDatabase) {
        QCoreApplication core(argc, argv);
        return lvx::host::CheckDatabase(std::cout, std::cerr);
    }

    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("lvx-host");
    QApplication::setApplicationDisplayName("Lvx");
    const std::unique_ptr<QTranslator> qtTexts = lvx::host::LoadQtTranslations();
    if (qtTexts) {
        QCoreApplication::installTranslator(qtTexts.get());
    }

    lvx::host::ModuleLoader loader(
        lvx::host::ModulesDir(config.config, QApplication::applicationDirPath().toStdString()));
    qtui::QtPlatform platform;
    ui::Application& app = ui::Application::Instance();
    app.SetPlatform(&platform);
    ui::Dispatcher::SetErrorDisplay([&app](const std::string& text) { app.ShowError(text); });

    int result = 0;
    {
        lvx::host::MainWindow window(loader, Describe(config));
        platform.SetMdiArea(&window.MdiArea());
        window.resize(1200, 740);
        window.show();
        for (const std::string& name : line.open) {
            QTimer::singleShot(0, &window, [&window, name] { window.OpenModule(name); });
        }
        if (line.quitAfterMs) {
            QTimer::singleShot(*line.quitAfterMs, &qtApp, &QCoreApplication::quit);
        }
        result = QApplication::exec();
        // The screens close while their windows and the platform are still there.
        window.UnloadModules();
    }
    ui::Dispatcher::SetErrorDisplay(nullptr);
    app.SetPlatform(nullptr);
    return result;
}
