/*
 * Tests what the host does before its first screen: parsing the command line, reading the
 * configuration, finding the modules folder and translating Qt's own dialogs. Command lines and
 * server addresses run as tables of accepted and refused rows, and a refusal must name the
 * offending input. The configuration tests share a fixture that points XDG_CONFIG_HOME at a
 * private folder and puts the old value back afterwards. The dialog tests need a QApplication,
 * which is created once for the process.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

#include <gtest/gtest.h>

#include "host/host_setup.h"
#include "tests/support/case_name.h"

namespace {

using lvx::host::CommandLine;
using lvx::host::ParseCommandLine;

struct Arguments {
    const char* name;
    QStringList arguments;
    // The optional fields tell an option that was not given from one given with a value:
    // "--quit-after=0" must yield 0, not nullopt.
    std::optional<std::string> config;
    std::vector<std::string> open;
    std::optional<int> quitAfterMs;
    // The default lets a row leave this field out.
    bool checkDatabase = false;
};

const Arguments kAccepted[] = {
    {"None", {}, std::nullopt, {}, std::nullopt},
    {"All",
     {"--config", "/tmp/c.ini", "--open", "Pkg_Lvx47520", "--quit-after", "1500"},
     "/tmp/c.ini",
     {"Pkg_Lvx47520"},
     1500},
    {"EqualsForm", {"--config=c.ini", "--quit-after=0"}, "c.ini", {}, 0},
    {"OpenTwice", {"--open", "A", "--open", "B"}, std::nullopt, {"A", "B"}, std::nullopt},
    {"CheckDatabase", {"--check-database"}, std::nullopt, {}, std::nullopt, true},
};

class CommandLineAccepts : public ::testing::TestWithParam<Arguments> {};

TEST_P(CommandLineAccepts, Options) {
    const Arguments& row = GetParam();
    // The program name goes first, as in argv, so the row's arguments start at the second
    // position.
    const CommandLine line = ParseCommandLine(QStringList{"lvx-host"} + row.arguments);
    EXPECT_EQ(line.configFile.has_value(), row.config.has_value());
    // A failed EXPECT does not stop the test, so both sides are checked again before they are
    // dereferenced.
    if (line.configFile && row.config) {
        EXPECT_EQ(line.configFile->string(), *row.config);
    }
    EXPECT_EQ(line.open, row.open);
    EXPECT_EQ(line.quitAfterMs, row.quitAfterMs);
    EXPECT_EQ(line.checkDatabase, row.checkDatabase);
}

TEST(CommandLine, HelpListsTheOptionsAndRunsNothing) {
    // The help text must come back in print even though a valid --open stands before --help.
    const CommandLine line = ParseCommandLine({"lvx-host", "--open", "X", "--help"});
    for (const char* option :
         {"--config", "--open", "--quit-after", "--check-database", "--help", "--version"}) {
        EXPECT_NE(line.print.find(option), std::string::npos) << option;
    }
}

INSTANTIATE_TEST_SUITE_P(Host, CommandLineAccepts, ::testing::ValuesIn(kAccepted),
                         lvx::test::CaseName());

struct BadArguments {
    const char* name;
    QStringList arguments;
    // A fragment that the error text must contain: the option's name, or the value the user typed.
    const char* says;
};

const BadArguments kRefused[] = {
    {"UnknownOption", {"--frobnicate"}, "frobnicate"},
    {"MissingValue", {"--open"}, "open"},
    {"QuitAfterNotANumber", {"--quit-after", "soon"}, "soon"},
    {"QuitAfterNegative", {"--quit-after", "-5"}, "-5"},
    {"Positional", {"Pkg_Lvx47520"}, "Pkg_Lvx47520"},
};

class CommandLineRefuses : public ::testing::TestWithParam<BadArguments> {};

TEST_P(CommandLineRefuses, NamingTheArgument) {
    try {
        ParseCommandLine(QStringList{"lvx-host"} + GetParam().arguments);
        // Reached only when the parser did not throw; FAIL records the failure and returns from
        // the test.
        FAIL() << "accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().says), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Host, CommandLineRefuses, ::testing::ValuesIn(kRefused),
                         lvx::test::CaseName());

// A private XDG_CONFIG_HOME, so that the default configuration file is under the test's
// control.
class HostConfig : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id in the name keeps test processes running at the same time out of each
        // other's folders.
        m_dir = std::filesystem::temp_directory_path() /
                ("lvx-host-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) {
            // Copied into a string because the setenv below may invalidate the pointer from
            // getenv. When the variable was not set, m_oldXdg stays empty and TearDown removes the
            // variable instead of restoring it.
            m_oldXdg = old;
        }
        ::setenv("XDG_CONFIG_HOME", m_dir.c_str(), 1);
    }
    void TearDown() override {
        if (m_oldXdg) {
            ::setenv("XDG_CONFIG_HOME", m_oldXdg->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        // Tests in one process share the same folder name, so a client.ini left behind would be
        // found by the test that expects no file at all.
        std::filesystem::remove_all(m_dir);
    }
    std::filesystem::path Write(const std::filesystem::path& relative, const std::string& text) {
        const std::filesystem::path file = m_dir / relative;
        // The relative path may contain folders, as in "lvx/client.ini", and ofstream does not
        // create them.
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before the loader reads it.
        std::ofstream(file) << text;
        return file;
    }
    std::filesystem::path m_dir;

private:
    std::optional<std::string> m_oldXdg;
};

TEST_F(HostConfig, NamedFileIsRead) {
    const auto file = Write("named.ini", "[appserver]\nport=9001\n");
    const auto loaded = lvx::host::LoadHostConfig(file);
    EXPECT_EQ(loaded.config.appserverPort, 9001);
    EXPECT_EQ(loaded.file, file);
}

TEST_F(HostConfig, NamedFileThatCannotBeReadIsAnError) {
    // A file asked for by name must exist; there is no quiet fall back to the default file or the
    // built-in values.
    EXPECT_THROW(lvx::host::LoadHostConfig(m_dir / "absent.ini"), std::runtime_error);
}

TEST_F(HostConfig, WithoutANameTheDefaultFileIsReadWhenItExists) {
    const auto file = Write("lvx/client.ini", "[modules]\npath=/opt/lvx/modules\n");
    const auto loaded = lvx::host::LoadHostConfig(std::nullopt);
    EXPECT_EQ(loaded.config.modulesPath, "/opt/lvx/modules");
    EXPECT_EQ(loaded.file, file);
}

TEST_F(HostConfig, WithoutAnyFileTheDefaultsHold) {
    const auto loaded = lvx::host::LoadHostConfig(std::nullopt);
    // A missing default file is no error, and the empty file field reports that nothing was read.
    EXPECT_FALSE(loaded.file.has_value());
    // Compared with a fresh ClientConfig rather than a number, so the test holds when the default
    // port changes.
    EXPECT_EQ(loaded.config.appserverPort, lvx::ClientConfig{}.appserverPort);
}

// appserver.url takes the place of host and port wherever it stands; the scheme chooses
// TLS. An address it cannot take (the rows without a host) stops the start, naming it.
struct UrlCase {
    const char* name;
    const char* url;
    // Null marks a row whose address must be refused; port and tls are then not looked at.
    const char* host;
    int port;
    bool tls;
};

// HostConfig already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AppserverUrl : public HostConfig, public ::testing::WithParamInterface<UrlCase> {};

TEST_P(AppserverUrl, TakesThePlaceOfHostAndPort) {
    const UrlCase& c = GetParam();
    // The url stands between host and port, so neither "the first line wins" nor "the last line
    // wins" would pass: both other.example and 9001 have to give way.
    const auto file = Write("url.ini", std::string("[appserver]\nhost=other.example\nurl=") +
                                           c.url + "\nport=9001\nca_file=/etc/lvx/ca.pem\n");
    if (c.host == nullptr) {
        try {
            lvx::host::LoadHostConfig(file);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("Configuração inválida: appserver.url=") + c.url +
                          " não é um endereço http://servidor:porta ou https://servidor:porta.");
        }
        return;
    }
    const lvx::ClientConfig config = lvx::host::LoadHostConfig(file).config;
    EXPECT_EQ(config.appserverHost, c.host);
    EXPECT_EQ(config.appserverPort, c.port);
    EXPECT_EQ(config.appserverTls, c.tls);
    EXPECT_EQ(config.appserverCaFile, "/etc/lvx/ca.pem");
}

// Without a port, https takes 443. A lone trailing slash is accepted but a real path is not, the
// brackets around an IPv6 address are stripped from the host, and 70000 is above the highest port,
// 65535.
INSTANTIATE_TEST_SUITE_P(
    Host, AppserverUrl,
    ::testing::Values(UrlCase{"Https", "https://lvx.example:8743", "lvx.example", 8743, true},
                      UrlCase{"HttpsDefaultPort", "https://lvx.example/", "lvx.example", 443, true},
                      UrlCase{"Http", "http://10.0.0.5:8740", "10.0.0.5", 8740, false},
                      UrlCase{"Ipv6", "https://[::1]:8743", "::1", 8743, true},
                      UrlCase{"OtherScheme", "ftp://lvx.example", nullptr, 0, false},
                      UrlCase{"NoHost", "https://:8743", nullptr, 0, false},
                      UrlCase{"PortOutOfRange", "https://lvx.example:70000", nullptr, 0, false},
                      UrlCase{"Path", "https://lvx.example/rpc", nullptr, 0, false},
                      UrlCase{"User", "https://admin@lvx.example", nullptr, 0, false},
                      UrlCase{"BareIpv6", "https://::1", nullptr, 0, false}),
    lvx::test::CaseName());

TEST_F(HostConfig, ModulesFolderConfiguredElseBesideTheExecutableElseInstalled) {
    const std::filesystem::path prefix = m_dir / "usr";
    std::filesystem::create_directories(prefix / "bin");
    lvx::ClientConfig config;
    // An installed host: the modules are in its private library folder under the same prefix.
    const std::filesystem::path installed = lvx::host::ModulesDir(config, prefix / "bin");
    // Only the first and the last two parts of the path are fixed, which leaves room for an
    // architecture folder between lib and lvx. The path is returned although nothing was created
    // there.
    EXPECT_EQ(*installed.lexically_relative(prefix).begin(), "lib") << installed;
    EXPECT_EQ(installed.filename(), "modules");
    EXPECT_EQ(installed.parent_path().filename(), "lvx");

    // Once this folder exists beside the executable it is preferred to the installed one.
    std::filesystem::create_directories(prefix / "bin" / "modules");
    EXPECT_EQ(lvx::host::ModulesDir(config, prefix / "bin"), prefix / "bin" / "modules");
    // The configured path wins even though bin/modules still exists.
    config.modulesPath = "/srv/modules";
    EXPECT_EQ(lvx::host::ModulesDir(config, prefix / "bin"), "/srv/modules");
}

// What Qt's own dialogs show under a user's locale.
struct Texts {
    const char* name;
    const char* locale;
    const char* lookIn;  // the file dialog's folder label
    const char* save;    // its accept button
    const char* print;   // the print dialog's title
};

class QtDialogs : public ::testing::TestWithParam<Texts> {
protected:
    static void SetUpTestSuite() {
        // QApplication keeps references to argc and argv for its whole life, so they must be
        // static. A process can have only one application object, hence the check, and it is never
        // deleted.
        static int argc = 1;
        static char name[] = "host_test";
        static char* argv[] = {name, nullptr};
        if (QApplication::instance() == nullptr) {
            new QApplication(argc, argv);
        }
    }
};

TEST_P(QtDialogs, SpeakTheUsersLanguageElseTheProgramsPortuguese) {
    const Texts& row = GetParam();
    const std::unique_ptr<QTranslator> translator =
        lvx::host::LoadQtTranslations(QLocale(QString::fromLatin1(row.locale)));
    ASSERT_NE(translator, nullptr) << "qt6-translations-l10n missing";
    // Installed before the dialogs are built, because they fetch their texts while being
    // constructed. Qt does not take ownership, so the pointer must stay alive until the translator
    // is removed below.
    QCoreApplication::installTranslator(translator.get());

    QFileDialog files(nullptr, QString(), QString());
    // A native dialog would have no Qt child widgets to search.
    files.setOption(QFileDialog::DontUseNativeDialog);
    files.setAcceptMode(QFileDialog::AcceptSave);
    // This is the object name Qt's own dialog gives the label; findChild returns null if it
    // changes.
    const auto* lookIn = files.findChild<QLabel*>(QStringLiteral("lookInLabel"));
    ASSERT_NE(lookIn, nullptr);
    EXPECT_EQ(lookIn->text().toStdString(), row.lookIn);
    const auto* buttons = files.findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    // The ampersand only marks the shortcut letter, and its place differs between languages, so it
    // is dropped before comparing.
    EXPECT_EQ(buttons->buttons().first()->text().remove(QLatin1Char('&')).toStdString(), row.save);
    QPrinter printer;
    const QPrintDialog print(&printer);
    EXPECT_EQ(print.windowTitle().toStdString(), row.print);
    QCoreApplication::removeTranslator(translator.get());
}

// The "C" locale names no language and gets Portuguese, while English, which Qt's source texts
// already use, must stay English.
INSTANTIATE_TEST_SUITE_P(
    Host, QtDialogs,
    ::testing::Values(Texts{"BrazilianPortuguese", "pt_BR", "Procurar em:", "Salvar", "Imprimir"},
                      Texts{"NoLanguageOfItsOwn", "C", "Procurar em:", "Salvar", "Imprimir"},
                      Texts{"English", "en_US", "Look in:", "Save", "Print"},
                      Texts{"German", "de_DE", "Suchen in:", "Speichern", "Drucken"}),
    lvx::test::CaseName());

}  // namespace
