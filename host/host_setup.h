#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include "framework/config/client_config.h"

namespace lvx::host {

struct CommandLine {
    std::string print;  // set for --help and --version: the text to print, and nothing runs
    bool checkDatabase = false;                       // --check-database
    std::optional<std::filesystem::path> configFile;  // --config FILE
    std::vector<std::string> open;                    // --open NAME, in the order given
    std::optional<int> quitAfterMs;                   // --quit-after MS
};

// Parses the host's arguments (the program name first); needs no application object, so it
// runs before any display is opened. A bad argument is a std::runtime_error that names it.
CommandLine ParseCommandLine(const QStringList& arguments);

struct HostConfig {
    ClientConfig config;
    std::optional<std::filesystem::path> file;  // the file read, if any
};

// The named file; without one the default file when it exists, else the defaults. A file
// that is named, or exists, but cannot be read is an error.
HostConfig LoadHostConfig(const std::optional<std::filesystem::path>& named);

// The configured modules folder, else the `modules` folder beside the host's executable, else
// the installed modules folder relative to the executable (../lib/<arch>/lvx/modules).
std::filesystem::path ModulesDir(const ClientConfig& config,
                                 const std::filesystem::path& executableDir);

// Qt's own texts (the file, print and page set-up dialogs, the standard buttons) in the user's
// language when Qt has them, else in the program's own Brazilian Portuguese (a user without a
// language of their own, the "C" locale, reads the screens in it too). Nothing when Qt's
// translations are not installed: the dialogs stay in English.
std::unique_ptr<QTranslator> LoadQtTranslations(const QLocale& locale = QLocale());

}  // namespace lvx::host
