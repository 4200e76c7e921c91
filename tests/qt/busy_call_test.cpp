// A server call under the Qt platform: the busy indicator moves and the windows repaint
// while the call waits off the GUI thread, and nothing the user does reaches the screen.

#include <QApplication>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <latch>
#include <memory>

#include <gtest/gtest.h>

#include "framework/config/client_config.h"
#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "qt/form_widget.h"
#include "qt/platform.h"
#include "tests/support/fake_app_server.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace {

// Counts the paints of a widget.
class PaintCounter final : public QObject {
public:
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

TEST(BusyCall, TheIndicatorLivesAndInputWaitsOutTheCall) {
    // The server holds the call until the test has seen what it looks for (or a deadline far
    // beyond any load has passed), so the outcome does not hang on how fast the machine is.
    std::atomic<bool> callWaiting = false;
    std::latch release(1);
    FakeAppServer server;
    server.OnCall(
        [&](const proto::Request& call, const httplib::Request&, httplib::Response& response) {
            callWaiting = true;
            release.wait();
            FakeAppServer::Reply(call, response, {std::string("OK"), {}});
        });
    lvx::ClientConfig config;
    config.appserverPort = server.Port();
    config.appserverTimeoutMs = 120000;
    lvx::SetCurrentConfig(config);

    qtui::QtPlatform platform;
    ui::Dispatcher::SetErrorDisplay(nullptr);
    ui::Application& app = ui::Application::Instance();
    app.SetPlatform(&platform);
    ui::Form& form = app.CreateForm([] {
        auto made = std::make_unique<ui::Form>("frmEspera");
        made->SetGeometry({40, 40, 300, 120});
        made->Add(std::make_unique<ui::Edit>("edtLote")).SetGeometry({8, 8, 120, 21});
        made->AddComponent(std::make_unique<TNetConnection>("netEspera", net::MakeHttpTransport));
        return made;
    });
    auto& edit = form.Get<ui::Edit>("edtLote");
    int changes = 0;
    edit.OnChange.Bind("edtLoteChange", [&changes](ui::Component&) { ++changes; });
    auto& connection = form.Get<TNetConnection>("netEspera");
    connection.SetServerName(FakeAppServer::kObjectName);
    connection.SetHost("127.0.0.1");
    connection.SetPort(server.Port());
    connection.SetConnected(true);
    form.SetActiveControl(&edit);
    form.Show();
    qtui::FormWidget* widget = qtui::FindFormWidget(form);
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(widget->Frame()));
    auto* line = qobject_cast<QLineEdit*>(widget->WidgetFor(&edit));
    ASSERT_NE(line, nullptr);

    // While the call waits: a window dragged over ours asks for repaints, and the user types
    // until the answer is back.
    int ticks = 0;
    bool released = false;
    std::unique_ptr<PaintCounter> busyPaints;
    const PaintCounter formPaints(widget->Frame());
    const QDeadlineTimer deadline(60000);
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!callWaiting) {
            return;
        }
        ++ticks;
        if (!busyPaints && platform.BusyWindow()) {
            busyPaints = std::make_unique<PaintCounter>(
                platform.BusyWindow()->findChild<QProgressBar*>("busyBar"));
        }
        widget->Frame()->update();
        for (QObject* target : {static_cast<QObject*>(line), static_cast<QObject*>(widget)}) {
            QCoreApplication::postEvent(target,
                                        new QKeyEvent(QEvent::KeyPress, Qt::Key_X, {}, "x"));
        }
        const bool seen =
            ticks >= 8 && busyPaints && busyPaints->paints >= 5 && formPaints.paints >= 5;
        if (!released && (seen || deadline.hasExpired())) {
            released = true;
            release.count_down();
        }
    });
    during.start(50);

    ui::Dispatcher::Run([&] {
        app.ShowBusy(form, 1);
        connection.AppServer().Call("GeraLote", {std::string("L1")});
        app.HideBusy();
    });
    during.stop();
    if (!released) {
        release.count_down();  // the call ended early: let the server's thread go
    }
    const int formPaintsDuringCall = formPaints.paints;
    QCoreApplication::processEvents();

    EXPECT_GE(ticks, 8);  // the GUI thread ran its loop throughout
    ASSERT_NE(busyPaints, nullptr);
    EXPECT_GE(busyPaints->paints, 5);  // the bar moved
    EXPECT_GE(formPaintsDuringCall, 5);
    EXPECT_EQ(line->text(), "");  // no key reached the edit, then or after
    EXPECT_EQ(edit.Text(), "");
    EXPECT_EQ(changes, 0);

    connection.SetConnected(false);
    app.Destroy(form);
    app.SetPlatform(nullptr);
    lvx::SetCurrentConfig({});
}

}  // namespace
