// The openings of W4 in a fresh process, either side, on the offscreen platform: the host's
// window is up and painted first, then the clock runs from the module's load (`module`) or
// the first widget of the plain-Qt tree (`plain`) until the screen's window has been painted.
// Then the screen is closed and opened again REOPENS times in the same process: the module
// stays loaded, as it does for a user who closes the screen and opens it again.
//
//     lvx-w4-screen module|plain MODULES_DIR PORT REOPENS
//
// Prints `opened SECONDS`, one `reopened SECONDS` per reopening, then `tree WIDGETS CLASSES`
// (the widgets of the last screen's window and how many of each Qt class) and one `widget`
// line per widget (its place, class, geometry, font and glyph images); or `wrong WHY` when
// a screen did not come up as it should.
#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QHashFunctions>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/w4_plain_screen.h"
#include "framework/config/client_config.h"
#include "host/main_window.h"
#include "host/module_loader.h"
#include "qt/platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"

namespace {

// Which widgets have painted since the last Reset.
class PaintWatch final : public QObject {
public:
    void Reset() { m_painted.clear(); }
    bool Painted(const QObject* widget) const { return m_painted.contains(widget); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            m_painted.insert(watched);
        }
        return false;
    }

private:
    std::set<const QObject*> m_painted;
};

// Runs the event loop until `done`, at most a few seconds.
template <class Done>
void RunUntil(const Done& done, const char* what) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > 5000) {
            throw std::runtime_error(std::string("no paint of ") + what);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
}

QString NearestQtClass(const QMetaObject* meta) {
    while (!QString::fromLatin1(meta->className()).startsWith(QLatin1Char('Q'))) {
        meta = meta->superClass();
    }
    return QString::fromLatin1(meta->className());
}

template <class Widget>
Widget& Find(QWidget& root, const char* name) {
    auto* widget = root.findChild<Widget*>(QString::fromLatin1(name));
    if (widget == nullptr) {
        throw std::runtime_error(std::string("no ") + name + " of its class");
    }
    return *widget;
}

void Expect(bool holds, const std::string& what) {
    if (!holds) {
        throw std::runtime_error(what);
    }
}

// The screen as the user first sees it: its title, captions, the edit for the branch with
// the focus, the grid's columns, the buttons, and the window painted.
void CheckScreen(QMdiSubWindow& window, const PaintWatch& paints) {
    Expect(window.windowTitle() == QStringLiteral("Fechamento de Custo Médio Contábil"),
           "window title " + window.windowTitle().toStdString());
    for (const auto& [name, caption] :
         std::map<const char*, const char*>{{"lblCodTela", "Lvx47520"},
                                            {"lblFilial", "Filial"},
                                            {"lblData", "Data"},
                                            {"lblLote", "Lote"}}) {
        Expect(Find<QLabel>(window, name).text() == QString::fromUtf8(caption),
               std::string(name) + " reads " + Find<QLabel>(window, name).text().toStdString());
    }
    auto& branch = Find<QLineEdit>(window, "edtCdFilial");
    Expect(branch.maxLength() == 4 && branch.isEnabled(), "edtCdFilial not a 4-character edit");
    Expect(QApplication::focusWidget() == &branch, "the focus is not on edtCdFilial");
    Expect(!Find<QLineEdit>(window, "edtNmFilial").isEnabled(), "edtNmFilial enabled");
    const auto& grid = Find<QTableView>(window, "dbgPadrao");
    const QStringList titles{
        "Produto",          "Quantidade Inicial", "Saldo Inicial",     "Quantidade Entradas",
        "Valor Entradas",   "Custo Médio",        "Quantidade Saídas", "Valor Saídas",
        "Quantidade Final", "Saldo Final"};
    Expect(grid.model() != nullptr && grid.model()->columnCount() == titles.size(),
           "the grid has not its 10 columns");
    for (int i = 0; i < titles.size(); ++i) {
        // A title broken in two lines to fit is still the column's title.
        const QString title =
            grid.model()->headerData(i, Qt::Horizontal).toString().replace('\n', ' ');
        Expect(title == titles[i],
               "grid column " + std::to_string(i) + " is " + title.toStdString());
    }
    for (const char* name : {"sbtGeraLote", "sbtDesfazer", "btpPesqFilial", "sbtFechar"}) {
        Expect(!Find<QToolButton>(window, name).icon().isNull(),
               std::string(name) + " has no glyph");
    }
    Expect(!Find<QToolButton>(window, "sbtGeraLote").isEnabled(), "sbtGeraLote enabled");
    for (const QWidget* widget : {static_cast<QWidget*>(&window), window.widget(),
                                  static_cast<QWidget*>(&branch), grid.viewport()}) {
        Expect(paints.Painted(widget), widget->objectName().toStdString() + " not painted");
    }
}

// How many widgets of each Qt class the window holds, itself included.
std::string Classes(QMdiSubWindow& window, int& count) {
    std::map<QString, int> classes;
    ++classes[NearestQtClass(window.metaObject())];
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        ++classes[NearestQtClass(widget->metaObject())];
    }
    std::string text;
    count = 0;
    for (const auto& [name, n] : classes) {
        text += (text.empty() ? "" : ",") + name.toStdString() + ":" + std::to_string(n);
        count += n;
    }
    return text;
}

// The images a button's glyph draws, normal and disabled, at its icon size.
std::string GlyphImages(const QWidget& widget) {
    const auto* button = qobject_cast<const QAbstractButton*>(&widget);
    if (button == nullptr || button->icon().isNull()) {
        return "-";
    }
    std::string text = std::to_string(button->iconSize().width()) + "x" +
                       std::to_string(button->iconSize().height());
    for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
        const QImage image = button->icon()
                                 .pixmap(button->iconSize(), mode)
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        text +=
            ":" + std::to_string(image.width()) + "x" + std::to_string(image.height()) + "#" +
            std::to_string(qHashBits(image.constBits(), static_cast<size_t>(image.sizeInBytes())));
    }
    return text;
}

// One line per widget of the window, sorted: where it is in the tree, its Qt class, its
// geometry (none when empty), its font and its glyph's images, so that both trees can be compared
// widget by widget.
std::vector<std::string> Widgets(QMdiSubWindow& window) {
    std::vector<std::string> lines;
    for (const QWidget* widget : window.findChildren<QWidget*>()) {
        std::string place;
        for (const QWidget* at = widget; at != &window; at = at->parentWidget()) {
            const QString name = at->objectName();
            place = (name.isEmpty() ? NearestQtClass(at->metaObject()) : name).toStdString() +
                    (place.empty() ? "" : "/" + place);
        }
        // Where an empty widget sits paints nothing: Qt leaves the hidden corner button
        // where the header stood before its titles were broken in two.
        const QRect g = widget->geometry().isEmpty() ? QRect() : widget->geometry();
        lines.push_back(
            place + " " + NearestQtClass(widget->metaObject()).toStdString() + " " +
            std::to_string(g.x()) + "," + std::to_string(g.y()) + "," + std::to_string(g.width()) +
            "," + std::to_string(g.height()) + " " +
            widget->font().key().replace(QLatin1Char(' '), QLatin1Char('_')).toStdString() + " " +
            GlyphImages(*widget));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// The measured part: from the module's load, or the plain tree's first widget, until the
// screen's window has painted. A function of its own, for callgrind's --toggle-collect.
[[gnu::noinline]] double TimeOpening(const std::string& side, lvx::host::MainWindow& window,
                                     const PaintWatch& paints, const std::string& error) {
    QElapsedTimer clock;
    clock.start();
    if (side == "module") {
        window.OpenModule("Pkg_Lvx47520");
    } else {
        bench::BuildPlainScreen(window.MdiArea());
    }
    QMdiArea& area = window.MdiArea();
    RunUntil(
        [&] {
            return !error.empty() || (area.activeSubWindow() != nullptr &&
                                      paints.Painted(area.activeSubWindow()->widget()));
        },
        "the screen");
    return static_cast<double>(clock.nsecsElapsed()) / 1e9;
}

// Closes the screen and waits until its window is gone.
void CloseScreen(const std::string& side, QMdiArea& area) {
    QMdiSubWindow* screen = area.activeSubWindow();
    if (side == "plain") {
        delete screen;
        return;
    }
    // The module's screen frees itself when closed.
    screen->close();
    RunUntil([&] { return area.subWindowList().isEmpty(); }, "the closed screen's removal");
}

int Open(const std::string& side, const std::string& modulesDir, int port, int reopens) {
    lvx::ClientConfig config;
    config.appserverHost = "127.0.0.1";
    config.appserverPort = port;
    lvx::SetCurrentConfig(config);

    lvx::host::ModuleLoader loader(modulesDir);
    qtui::QtPlatform platform;
    std::string error;
    platform.SetBoxHook(
        [&error](qtui::QtPlatform::BoxKind, const std::string& text) { error = text; });
    ui::Application& app = ui::Application::Instance();
    app.SetPlatform(&platform);
    ui::Dispatcher::SetErrorDisplay([&app](const std::string& text) { app.ShowError(text); });

    int status = 0;
    {
        lvx::host::MainWindow window(loader, "W4");
        platform.SetMdiArea(&window.MdiArea());
        window.resize(1200, 740);
        PaintWatch paints;
        qApp->installEventFilter(&paints);
        window.show();
        RunUntil([&] { return paints.Painted(&window); }, "the host's window");
        QMdiArea& area = window.MdiArea();
        try {
            for (int opening = 0; opening <= reopens; ++opening) {
                if (opening > 0) {
                    CloseScreen(side, area);
                }
                paints.Reset();
                const double seconds = TimeOpening(side, window, paints, error);
                // The paint pass has painted every widget of the window by the time it
                // returns.
                Expect(error.empty(), "an error was shown: " + error);
                Expect(area.subWindowList().size() == 1, "more than one window");
                CheckScreen(*area.activeSubWindow(), paints);
                std::printf("%s %.9f\n", opening == 0 ? "opened" : "reopened", seconds);
            }
            QMdiSubWindow& screen = *area.activeSubWindow();
            int widgets = 0;
            const std::string classes = Classes(screen, widgets);
            std::printf("tree %d %s\n", widgets, classes.c_str());
            for (const std::string& line : Widgets(screen)) {
                std::printf("widget %s\n", line.c_str());
            }
        } catch (const std::exception& e) {
            std::printf("wrong %s\n", e.what());
            status = 1;
        }
        qApp->removeEventFilter(&paints);
        window.UnloadModules();
    }
    ui::Dispatcher::SetErrorDisplay(nullptr);
    app.SetPlatform(nullptr);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 || (std::string(argv[1]) != "module" && std::string(argv[1]) != "plain")) {
        std::fprintf(stderr, "usage: lvx-w4-screen module|plain MODULES_DIR PORT REOPENS\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApp(argc, argv);
    try {
        return Open(argv[1], argv[2], std::stoi(argv[3]), std::stoi(argv[4]));
    } catch (const std::exception& e) {
        std::printf("wrong %s\n", e.what());
        return 1;
    }
}
