/*
 * Drives the host window and its closing module with keyboard and mouse events against an
 * application server in its own process, then counts the batches in the SQLite file directly.
 * SetUp works in a fixed order: create the database, start the server and learn its port, set the
 * configuration, connect the platform, and only then open the window and the module. The platform
 * hooks share state with the test: message texts are added to boxes, and pickCode selects the row
 * in a search list, so it must be set before the search starts.
 */
#include <QApplication>
#include <QDate>
#include <QLineEdit>
#include <QMdiArea>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sqlite3.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/config/client_config.h"
#include "host/main_window.h"
#include "host/module_loader.h"
#include "qt/form_widget.h"
#include "qt/platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"
#include "ui/table.h"

namespace {

const char kSuccess[] = "Operação realizada com sucesso.";

// The host with the real module against the reference application server on a port the
// system picks, over a demo company database in a temporary SQLite file. The search list
// and the message boxes are answered by the test; everything else is the real widgets.
class HostAgainstTheServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The application object lives until the process ends and keeps referring to argc and
        // argv, so they are static.
        static int argc = 1;
        static char name[] = "host_closing_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            new QApplication(argc, argv);
        }
    }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        database = dir.filePath("company.db").toStdString();
        const QString url = QString::fromStdString("sqlite:" + database);
        // execute waits for the command to finish, so the demo data is complete before the server
        // opens the file.
        ASSERT_EQ(QProcess::execute(LVX_APPSERVER, {"init", "--db", url, "--demo"}), 0);
        server.start(LVX_APPSERVER, {"serve", "--listen", "127.0.0.1:0", "--db", url});
        ASSERT_TRUE(server.waitForStarted(10000));
        const QRegularExpression listening(R"(listening on 127\.0\.0\.1:(\d+))");
        QString output;
        int port = 0;
        // The announcement may follow other output, so everything read is collected and searched
        // again. If the server exits or stays silent for 10 seconds, the loop ends with port 0 and
        // the assertion prints what was received.
        while (port == 0 && server.waitForReadyRead(10000)) {
            output += QString::fromLocal8Bit(server.readAllStandardOutput());
            if (const auto match = listening.match(output); match.hasMatch()) {
                port = match.captured(1).toInt();
            }
        }
        ASSERT_NE(port, 0) << output.toStdString();

        // The client has two ways to the data, the server for its services and its own connection
        // for lookups, and both must lead to the same file.
        lvx::ClientConfig config;
        config.appserverHost = "127.0.0.1";
        config.appserverPort = port;
        config.appserverTimeoutMs = 10000;
        config.dbDriver = "QSQLITE";
        config.dbName = database;
        lvx::SetCurrentConfig(config);

        platform.SetBoxHook(
            [this](qtui::QtPlatform::BoxKind, const std::string& text) { boxes.push_back(text); });
        // The lambda reads pickCode when a search runs and not when the hook is set, so each test
        // can choose its row late. The code is compared with the first field of the list.
        platform.SetPickHook(
            [this](const std::string&, ui::Table& table, const std::vector<ui::Field*>& fields) {
                return RowOf(table, *fields.front(), pickCode);
            });
        app.SetPlatform(&platform);
        ui::Dispatcher::SetErrorDisplay([this](const std::string& text) { app.ShowError(text); });
        window = std::make_unique<lvx::host::MainWindow>(loader, "test");
        platform.SetMdiArea(&window->MdiArea());
        window->show();
        // Keys go to the focus widget, and there is one only while a window of the application is
        // active.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        window->OpenModule("Pkg_Lvx47520");
        // OpenModule is not asked for a form here; the screen is found by its name among the open
        // forms.
        for (const auto& form : app.Forms()) {
            if (form->Name() == "frmFechaCustMedCtbl") {
                screen = form.get();
            }
        }
        ASSERT_NE(screen, nullptr);
        widget = qtui::FindFormWidget(*screen);
        ASSERT_NE(widget, nullptr);
    }

    void TearDown() override {
        // Modules are unloaded while the window still exists. The application object is a
        // singleton that outlives the fixture, so the error callback and the platform pointer,
        // which both refer to this fixture, are cleared before its members are destroyed.
        window->UnloadModules();
        window.reset();
        ui::Dispatcher::SetErrorDisplay(nullptr);
        app.SetPlatform(nullptr);
        lvx::SetCurrentConfig({});
        server.terminate();
        server.waitForFinished(10000);
    }

    // ReadRow makes each row readable for the callback, where the field gives that row's value.
    // The result is empty when no row has the code; with duplicates the last one would win.
    static std::optional<int> RowOf(ui::Table& table, const ui::Field& field,
                                    const std::string& code) {
        std::optional<int> found;
        for (int row = 0; row < table.RecordCount(); ++row) {
            table.ReadRow(row, [&] {
                if (field.AsString() == code) {
                    found = row;
                }
            });
        }
        return found;
    }

    // Goes from a control's name in the form to the Qt widget that displays it.
    QWidget* Widget(const std::string& name) const {
        return widget->WidgetFor(screen->Find<ui::Control>(name));
    }

    // The user types into the widget that has the focus, as at the keyboard.
    static void Type(const QString& text) { QTest::keyClicks(QApplication::focusWidget(), text); }
    static void Press(Qt::Key key) { QTest::keyClick(QApplication::focusWidget(), key); }
    // A tool button's key clicks it the way Qt animates a click: released a moment later.
    static void PressButtonKey(Qt::Key key) {
        Press(key);
        // qWait keeps the event loop running, so the delayed release and the resulting click are
        // handled before the test goes on.
        QTest::qWait(400);
    }

    // Counts the branch's batches, leaving out status 'X', over a separate read-only connection,
    // so it sees what has been committed to the file. It returns -1 when a step fails, which no
    // expected count can match.
    int Batches(const std::string& branch) const {
        sqlite3* db = nullptr;
        int count = -1;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* query = nullptr;
            const char* sql = "SELECT COUNT(*) FROM LOTECTBL WHERE CDFILIAL = ? AND STATUS <> 'X'";
            if (sqlite3_prepare_v2(db, sql, -1, &query, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(query, 1, branch.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(query) == SQLITE_ROW) {
                    count = sqlite3_column_int(query, 0);
                }
            }
            // The statement has to be finalized before the connection is closed, because
            // sqlite3_close refuses while one is pending. Finalizing a null statement does
            // nothing.
            sqlite3_finalize(query);
        }
        sqlite3_close(db);
        return count;
    }

    ui::Application& app = ui::Application::Instance();
    // Members are destroyed in reverse order, so the folder with the database goes after the
    // server and the window that use it.
    QTemporaryDir dir;
    std::string database;
    QProcess server;
    qtui::QtPlatform platform;
    lvx::host::ModuleLoader loader{LVX_MODULES_DIR};
    std::unique_ptr<lvx::host::MainWindow> window;
    // These two pointers own nothing and are valid only until TearDown unloads the modules.
    ui::Form* screen = nullptr;
    qtui::FormWidget* widget = nullptr;
    std::string pickCode;
    std::vector<std::string> boxes;
};

TEST_F(HostAgainstTheServer, APickedBranchGetsNoBatchUntilItsClosingIsRetrieved) {
    // Last month: the demo data holds closings for it.
    const QDate month = QDate::currentDate().addMonths(-1);
    // Day 15 exists in every month. The month is padded to two digits, so March 2026 gives
    // "15/03/2026".
    const QString date =
        QStringLiteral("15/%1/%2").arg(month.month(), 2, 10, QLatin1Char('0')).arg(month.year());
    // Without this zero at the start, the counts below would prove nothing about the new batch.
    ASSERT_EQ(Batches("0002"), 0);

    Type("1");
    Press(Qt::Key_Tab);
    Type(date);
    Press(Qt::Key_Tab);
    // The enabled button shows that a closing was retrieved; if it was not, the first message box
    // explains why.
    ASSERT_TRUE(Widget("sbtGeraLote")->isEnabled()) << (boxes.empty() ? "" : boxes.front());
    QTest::mouseClick(Widget("edtLote"), Qt::LeftButton);
    // The batch text is entered before the branch changes and is not typed again later.
    Type("SAI0002");

    pickCode = "0002";
    QTest::mouseClick(Widget("btpPesqFilial"), Qt::LeftButton);
    EXPECT_EQ(qobject_cast<QLineEdit*>(Widget("edtCdFilial"))->text(), "0002");
    // The closing on the screen belongs to the earlier branch, so picking another one must disable
    // generation until the new closing is there.
    EXPECT_FALSE(Widget("sbtGeraLote")->isEnabled());
    // The shortcut must respect the disabled button as well: no batch and no message.
    PressButtonKey(Qt::Key_F6);
    EXPECT_EQ(Batches("0002"), 0);
    // The text after << is evaluated only when the check fails, and then boxes has a first
    // element.
    EXPECT_TRUE(boxes.empty()) << boxes.front();

    // Leaving the selection retrieves the picked branch's closing; then F6 generates for it.
    Press(Qt::Key_Tab);
    ASSERT_TRUE(Widget("sbtGeraLote")->isEnabled()) << (boxes.empty() ? "" : boxes.front());
    QTest::mouseClick(Widget("edtLote"), Qt::LeftButton);
    PressButtonKey(Qt::Key_F6);
    // One key press makes exactly one batch, and the success text is the only message of the whole
    // test.
    EXPECT_EQ(Batches("0002"), 1);
    EXPECT_EQ(boxes, std::vector<std::string>{kSuccess});
}

}  // namespace
