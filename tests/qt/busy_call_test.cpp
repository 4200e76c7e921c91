// A server call under the Qt platform: the busy indicator moves and the windows repaint
// while the call waits off the GUI thread, and nothing the user does reaches the screen.

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiArea>
#include <QPointer>
#include <QProgressBar>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "framework/config/client_config.h"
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
    FakeAppServer server;
    server.OnCall(
        [](const proto::Request& call, const httplib::Request&, httplib::Response& response) {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
            FakeAppServer::Reply(call, response, {std::string("OK"), {}});
        });
    lvx::ClientConfig config;
    config.appserverPort = server.Port();
    config.appserverTimeoutMs = 10000;
    lvx::SetCurrentConfig(config);

    qtui::QtPlatform platform;
    ui::Dispatcher::SetErrorDisplay(nullptr);
    ui::Application& app = ui::Application::Instance();
    app.SetPlatform(&platform);
    ui::Form& form = app.CreateForm([] {
        auto made = std::make_unique<ui::Form>("frmEspera");
        made->SetGeometry({40, 40, 300, 120});
        made->Add(std::make_unique<ui::Edit>("edtLote")).SetGeometry({8, 8, 120, 21});
        made->AddComponent(std::make_unique<TNetConnection>("netEspera"));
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

    // While the call waits: a window dragged over ours asks for repaints, and the user types.
    int ticks = 0;
    std::unique_ptr<PaintCounter> busyPaints;
    const PaintCounter formPaints(widget->Frame());
    QTimer during;
    QObject::connect(&during, &QTimer::timeout, [&] {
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
    });
    during.start(50);

    ui::Dispatcher::Run([&] {
        app.ShowBusy(form, 1);
        connection.AppServer().Call("GeraLote", {std::string("L1")});
        app.HideBusy();
    });
    during.stop();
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
