#include "host/host_setup.h"

#include <stdexcept>

#include <QCommandLineParser>
#include <QFileInfo>
#include <QLibraryInfo>

namespace lvx::host {

CommandLine ParseCommandLine(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "MDI client: opens screen modules (shared libraries) on demand.");
    const QCommandLineOption help(QStringList{"h", "help"}, "Show this help.");
    parser.addOption(help);
    const QCommandLineOption version("version", "Show the version.");
    parser.addOption(version);
    const QCommandLineOption config("config",
                                    "Configuration file (INI). Default: " +
                                        QString::fromStdString(DefaultClientConfigPath().string()) +
                                        " when it exists.",
                                    "FILE");
    const QCommandLineOption open("open",
                                  "Open the screen of module NAME at start (for example "
                                  "Pkg_Lvx47520). May be repeated.",
                                  "NAME");
    const QCommandLineOption quitAfter("quit-after", "Quit after MS milliseconds (scripted runs).",
                                       "MS");
    const QCommandLineOption checkDatabase(
        "check-database",
        "Open no window: read the branches (FILIAL) of the configured company database, as "
        "the closing screen's branch look-up does, list them and exit (1 when the database "
        "cannot be read).");
    parser.addOption(config);
    parser.addOption(open);
    parser.addOption(quitAfter);
    parser.addOption(checkDatabase);
    if (!parser.parse(arguments)) {
        throw std::runtime_error(parser.errorText().toStdString());
    }
    CommandLine result;
    if (parser.isSet(help)) {
        // Without an application object the parser does not know the program's name.
        QString text = parser.helpText();
        text.replace("<executable_name>", QFileInfo(arguments.value(0, "lvx-host")).fileName());
        result.print = text.toStdString();
        return result;
    }
    if (parser.isSet(version)) {
        result.print = "lvx-host " LVX_VERSION "\n";
        return result;
    }
    if (!parser.positionalArguments().isEmpty()) {
        throw std::runtime_error("Unexpected argument: " +
                                 parser.positionalArguments().first().toStdString());
    }

    if (parser.isSet(config)) {
        result.configFile = parser.value(config).toStdString();
    }
    result.checkDatabase = parser.isSet(checkDatabase);
    for (const QString& name : parser.values(open)) {
        result.open.push_back(name.toStdString());
    }
    if (parser.isSet(quitAfter)) {
        bool ok = false;
        const int ms = parser.value(quitAfter).toInt(&ok);
        if (!ok || ms < 0) {
            throw std::runtime_error("--quit-after needs a number of milliseconds, not \"" +
                                     parser.value(quitAfter).toStdString() + "\"");
        }
        result.quitAfterMs = ms;
    }
    return result;
}

HostConfig LoadHostConfig(const std::optional<std::filesystem::path>& named) {
    std::filesystem::path file;
    if (named) {
        file = *named;
    } else {
        file = DefaultClientConfigPath();
        std::error_code ec;
        if (!std::filesystem::exists(file, ec)) {
            return {};
        }
    }
    return {LoadClientConfig(file), file};
}

std::filesystem::path ModulesDir(const ClientConfig& config,
                                 const std::filesystem::path& executableDir) {
    if (!config.modulesPath.empty()) {
        return config.modulesPath;
    }
    // The build tree keeps the modules beside the host; an installed host finds them in its
    // private library folder, at the same place relative to itself wherever it was installed.
    std::error_code ec;
    if (std::filesystem::is_directory(executableDir / "modules", ec)) {
        return executableDir / "modules";
    }
    return (executableDir / LVX_INSTALLED_MODULES_DIR).lexically_normal();
}

std::unique_ptr<QTranslator> LoadQtTranslations(const QLocale& locale) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    for (const QLocale& language : {locale, QLocale(QLocale::Portuguese, QLocale::Brazil)}) {
        if (translator->load(language, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            return translator;
        }
    }
    return nullptr;
}

}  // namespace lvx::host
