#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "qt/form_widget.h"
#include "qt/glyph.h"
#include "qt/pick_dialog.h"
#include "qt/platform.h"
#include "tests/support/case_name.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"
#include "ui/table.h"

namespace {

using Box = std::pair<qtui::QtPlatform::BoxKind, std::string>;

// The Qt platform as the application's, with its boxes recorded instead of shown, an MDI
// area for the children, and nothing left behind.
class OnQt : public ::testing::Test {
public:
    void SetUp() override {
        area.resize(900, 600);
        area.show();
        platform.SetBoxHook([this](qtui::QtPlatform::BoxKind kind, const std::string& text) {
            boxes.emplace_back(kind, text);
        });
        ui::Dispatcher::SetErrorDisplay(nullptr);
        ui::Application::Instance().SetPlatform(&platform);
    }

    void TearDown() override {
        auto& app = ui::Application::Instance();
        while (!app.Forms().empty()) {
            app.Destroy(*app.Forms().back());
        }
        app.SetPlatform(nullptr);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    ui::Form& CreateChild() {
        return ui::Application::Instance().CreateForm([] {
            auto form = std::make_unique<ui::Form>("frmChild");
            form->SetStyle(ui::FormStyle::MdiChild);
            form->SetCaption("Fechamento de Custo Médio Contábil");
            form->SetGeometry({191, 107, 784, 492});
            form->Add(std::make_unique<ui::Edit>("edtCodigo")).SetGeometry({8, 8, 60, 21});
            return form;
        });
    }

    QMdiArea area;
    qtui::QtPlatform platform{&area};
    std::vector<Box> boxes;
};

TEST_F(OnQt, MessagesAndErrorsGoToTheBoxes) {
    ui::Dispatcher::Run([] {
        ui::Application::Instance().MessageBox("Operação realizada com sucesso.");
        throw std::runtime_error("Lote já cadastrado.");
    });

    EXPECT_EQ(boxes, (std::vector<Box>{{qtui::QtPlatform::BoxKind::Information,
                                        "Operação realizada com sucesso."},
                                       {qtui::QtPlatform::BoxKind::Error, "Lote já cadastrado."}}));
}

TEST_F(OnQt, TheHourglassIsTheWaitCursor) {
    ui::Application::Instance().SetCursor(ui::crHourGlass);
    ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);

    ui::Application::Instance().SetCursor(ui::crDefault);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

struct BusyCase {
    std::string name;
    int kind;
    QString text;
    bool progressBar;
};

void PrintTo(const BusyCase& row, std::ostream* os) {
    *os << row.name;
}

class Busy : public OnQt, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(Busy, ShowsOverTheFormUntilHidden) {
    ui::Form& form = CreateChild();
    form.Show();

    ui::Application::Instance().ShowBusy(form, GetParam().kind);
    QWidget* busy = platform.BusyWindow();
    ASSERT_NE(busy, nullptr);
    EXPECT_TRUE(busy->isVisible());
    EXPECT_EQ(busy->findChild<QLabel*>("busyText")->text(), GetParam().text);
    EXPECT_EQ(busy->findChild<QProgressBar*>() != nullptr, GetParam().progressBar);

    ui::Application::Instance().HideBusy();
    EXPECT_EQ(platform.BusyWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Busy,
                         ::testing::Values(BusyCase{"Processing", 1, "Processando...", true},
                                           BusyCase{"Query", 6, "Consultando...", true}),
                         lvx::test::CaseName());

// The widget that a click at `global` on the screen reaches. Under a window manager Qt asks
// the display. The offscreen platform keeps no stacking order; it stands in for the window
// manager's one rule that matters here: a window that stays on top lies above the others.
QWidget* WidgetOnScreenAt(QPoint global) {
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && window->windowFlags() & Qt::WindowStaysOnTopHint &&
                window->frameGeometry().contains(global)) {
                QWidget* child = window->childAt(window->mapFromGlobal(global));
                return child ? child : window;
            }
        }
    }
    return QApplication::widgetAt(global);
}

// Moves the next message box so that its OK button lies at `spot` once it shows, and clicks
// there the way the user would: on whatever window is topmost at that place of the screen.
class BoxClicker final : public QObject {
public:
    explicit BoxClicker(QPoint spot) : m_spot(spot) { qApp->installEventFilter(this); }
    ~BoxClicker() override { qApp->removeEventFilter(this); }
    BoxClicker(const BoxClicker&) = delete;
    BoxClicker& operator=(const BoxClicker&) = delete;

    bool reachedOk = false;  // the click landed on the button
    bool closedByClick = false;
    QString text;  // what the box said
    QString detail;
    bool onScreen = false;  // the box, its OK button included, fits the screen
    bool scrolls = false;   // its details scroll

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box && event->type() == QEvent::Show) {
            QMetaObject::invokeMethod(
                this, [this, box] { Click(box); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void Click(QMessageBox* box) {
        text = box->text();
        detail = box->informativeText();
        QAbstractButton* ok = box->button(QMessageBox::Ok);
        onScreen = box->frameGeometry().height() <= box->screen()->availableGeometry().height();
        scrolls = box->findChild<QScrollArea*>() != nullptr;
        const auto okAtSpot = [&] { return ok->mapToGlobal(ok->rect().center()) == m_spot; };
        // A window manager maps and moves windows in its own time.
        static_cast<void>(QTest::qWaitForWindowExposed(box));
        box->move(box->pos() + m_spot - ok->mapToGlobal(ok->rect().center()));
        static_cast<void>(QTest::qWaitFor(okAtSpot, 2000));
        // ... and restacks them after a move: a button that is to be on top gets the time.
        static_cast<void>(QTest::qWaitFor([&] { return WidgetOnScreenAt(m_spot) == ok; }, 1000));
        QWidget* under = WidgetOnScreenAt(m_spot);
        reachedOk = under == ok;
        if (under) {
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFromGlobal(m_spot));
        }
        closedByClick = !box->isVisible();
        if (!closedByClick) {
            box->reject();  // the test goes on; the expectations report the fault
        }
    }

    QPoint m_spot;
};

TEST_F(OnQt, AnErrorsFirstLineIsTheMessageAndTheRestItsDetail) {
    platform.SetBoxHook(nullptr);
    BoxClicker clicker(QPoint(400, 300));
    ui::Application::Instance().ShowError(
        "Os dados recebidos não puderam ser carregados na lista.\n"
        "Lista cdsFechaCustMedCtbl: os dados não têm a coluna STATUS.");

    EXPECT_TRUE(clicker.closedByClick);
    EXPECT_EQ(clicker.text, "Os dados recebidos não puderam ser carregados na lista.");
    EXPECT_EQ(clicker.detail, "Lista cdsFechaCustMedCtbl: os dados não têm a coluna STATUS.");
}

TEST_F(OnQt, ABoxTallerThanTheScreenScrollsItsDetailsAndKeepsItsButtonInReach) {
    platform.SetBoxHook(nullptr);
    std::string help = "Ajuda";
    for (int line = 1; line <= 120; ++line) {
        help += "\nLinha " + std::to_string(line) + " da ajuda, com as teclas da tela.";
    }
    {
        // Near the foot of the screen, where the button of a box that fits it can be.
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        BoxClicker clicker(QPoint(screen.center().x(), screen.bottom() - 40));
        ui::Application::Instance().MessageBox(help);
        EXPECT_TRUE(clicker.onScreen);
        EXPECT_TRUE(clicker.scrolls);
        EXPECT_TRUE(clicker.closedByClick);
        EXPECT_TRUE(clicker.detail.endsWith("Linha 120 da ajuda, com as teclas da tela."));
    }
    BoxClicker clicker(QPoint(400, 300));
    ui::Application::Instance().MessageBox("Operação realizada com sucesso.\nLote L1.");
    EXPECT_FALSE(clicker.scrolls);
    EXPECT_TRUE(clicker.closedByClick);
}

// The failure report and the cancellation's success message come while the indicator shows.
class BoxOverBusy : public OnQt, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BoxOverBusy, TheBoxIsAboveTheIndicatorAndTakesTheClick) {
    platform.SetBoxHook(nullptr);
    ui::Form& form = CreateChild();
    form.Show();
    ui::Application::Instance().ShowBusy(form, GetParam().kind);
    QWidget* busy = platform.BusyWindow();

    BoxClicker clicker(busy->mapToGlobal(busy->rect().center()));
    ui::Application::Instance().ShowError("Falha ao consultar o fechamento.");

    EXPECT_TRUE(clicker.closedByClick);
    EXPECT_TRUE(clicker.reachedOk);
    EXPECT_TRUE(busy->isVisible());
    ui::Application::Instance().HideBusy();
}

INSTANTIATE_TEST_SUITE_P(Kinds, BoxOverBusy,
                         ::testing::Values(BusyCase{"Processing", 1, "Processando...", true},
                                           BusyCase{"Query", 6, "Consultando...", false}),
                         lvx::test::CaseName());

TEST_F(OnQt, AnMdiChildLivesInASubWindowThatFollowsIt) {
    ui::Form& form = CreateChild();
    ASSERT_EQ(area.subWindowList().size(), 1);
    QMdiSubWindow* sub = area.subWindowList().front();
    EXPECT_FALSE(sub->isVisible());

    form.Show();
    EXPECT_TRUE(sub->isVisible());
    EXPECT_EQ(area.activeSubWindow(), sub);
    EXPECT_EQ(sub->windowTitle(), "Fechamento de Custo Médio Contábil");
    EXPECT_EQ(sub->geometry(), QRect(191, 107, 784, 492));

    sub->showMinimized();
    EXPECT_EQ(form.State(), ui::WindowState::Minimized);
    form.SetWindowState(ui::WindowState::Normal);
    EXPECT_FALSE(sub->isMinimized());
}

// A screen maximized by the user, its model's focus on the code, brought back in one of the
// ways a screen comes back.
struct ComeBackCase {
    const char* name;
    std::function<void(OnQt& test, QMdiSubWindow& sub, ui::Form& form)> bringBack;
};

void PrintTo(const ComeBackCase& row, std::ostream* os) {
    *os << row.name;
}

class BroughtBack : public OnQt, public ::testing::WithParamInterface<ComeBackCase> {};

TEST_P(BroughtBack, TheKeysGoToTheModelsFocusedEdit) {
    ui::Form& form = ui::Application::Instance().CreateForm([] {
        auto screen = std::make_unique<ui::Form>("frmChild");
        screen->SetStyle(ui::FormStyle::MdiChild);
        screen->SetGeometry({191, 107, 400, 200});
        screen->Add(std::make_unique<ui::Edit>("edtCodigo")).SetGeometry({8, 8, 60, 21});
        auto& date = screen->Add(std::make_unique<ui::Edit>("edtData"));
        date.SetGeometry({8, 40, 95, 21});
        date.SetTabOrder(1);
        date.SetText("18/12/2026");
        return screen;
    });
    auto& code = form.Get<ui::Edit>("edtCodigo");
    auto& date = form.Get<ui::Edit>("edtData");
    form.Show();
    area.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&area));
    QMdiSubWindow* sub = area.subWindowList().front();
    qtui::FormWidget* widget = qtui::FindFormWidget(form);
    sub->showMaximized();
    ASSERT_EQ(form.State(), ui::WindowState::Maximized);

    GetParam().bringBack(*this, *sub, form);
    QCoreApplication::processEvents();

    ASSERT_EQ(form.FocusedControl(), &code);
    ASSERT_EQ(QApplication::focusWidget(), widget->WidgetFor(&code));
    QTest::keyClicks(QApplication::focusWidget(), "2");
    EXPECT_EQ(code.Text(), "2");
    EXPECT_EQ(date.Text(), "18/12/2026");
    EXPECT_EQ(qobject_cast<QLineEdit*>(widget->WidgetFor(&date))->text(), "18/12/2026");
}

INSTANTIATE_TEST_SUITE_P(
    Ways, BroughtBack,
    ::testing::Values(ComeBackCase{"IniProcFromTheMenu",
                                   [](OnQt&, QMdiSubWindow&, ui::Form& form) {
                                       ui::Dispatcher::Run([&form] {
                                           form.Show();
                                           form.SetWindowState(ui::WindowState::Normal);
                                       });
                                   }},
                      ComeBackCase{"RestoreButton",
                                   [](OnQt&, QMdiSubWindow& sub, ui::Form&) { sub.showNormal(); }},
                      ComeBackCase{"WindowActivation",
                                   [](OnQt& test, QMdiSubWindow&, ui::Form&) {
                                       QWidget other;
                                       other.resize(200, 100);
                                       other.show();
                                       other.activateWindow();
                                       static_cast<void>(QTest::qWaitForWindowActive(&other));
                                       other.hide();
                                       test.area.activateWindow();
                                       static_cast<void>(QTest::qWaitForWindowActive(&test.area));
                                   }},
                      ComeBackCase{"DialogClosing",
                                   [](OnQt& test, QMdiSubWindow&, ui::Form&) {
                                       test.platform.SetBoxHook(nullptr);
                                       const BoxClicker clicker(
                                           test.area.mapToGlobal(test.area.rect().center()));
                                       ui::Dispatcher::Run([] {
                                           ui::Application::Instance().MessageBox(
                                               "Operação realizada com sucesso.");
                                       });
                                       // As the window manager does once the box is gone.
                                       test.area.activateWindow();
                                       static_cast<void>(QTest::qWaitForWindowActive(&test.area));
                                   }}),
    lvx::test::CaseName());

TEST_F(OnQt, ClosingASubWindowThatFreesItsFormRemovesIt) {
    ui::Form& form = CreateChild();
    form.OnClose.Bind("FormClose", [](ui::Component&, ui::CloseAction& action) {
        action = ui::CloseAction::Free;
    });
    form.Show();
    const QPointer<QMdiSubWindow> sub = area.subWindowList().front();

    sub->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_TRUE(ui::Application::Instance().Forms().empty());
    EXPECT_TRUE(sub.isNull());
    EXPECT_TRUE(area.subWindowList().empty());
}

TEST_F(OnQt, AClosedChildThatMinimizesStaysInTheArea) {
    ui::Form& form = CreateChild();
    form.Show();
    QMdiSubWindow* sub = area.subWindowList().front();

    sub->close();

    EXPECT_EQ(form.State(), ui::WindowState::Minimized);
    EXPECT_TRUE(sub->isMinimized());
    EXPECT_EQ(area.subWindowList().size(), 1);
}

// The branch list of the search button.
class PickList : public ::testing::Test {
protected:
    void SetUp() override {
        code = &table.AddField({"CDFILIAL", ui::FieldType::Text, 4, "Código", true, ""});
        name = &table.AddField({"NMFILIAL", ui::FieldType::Text, 40, "Nome", true, ""});
        table.Load({{{"CDFILIAL", ui::FieldType::Text, 4}, {"NMFILIAL", ui::FieldType::Text, 40}},
                    {{std::string("0001"), std::string("Matriz")},
                     {std::string("0002"), std::string("Filial Norte")},
                     {std::string("0003"), std::string("Filial Sul")}}});
        dialog = std::make_unique<qtui::PickRowDialog>("Filial", table,
                                                       std::vector<ui::Field*>{code, name});
        dialog->show();
    }

    ui::Table table{"qryFilial"};
    ui::Field* code = nullptr;
    ui::Field* name = nullptr;
    std::unique_ptr<qtui::PickRowDialog> dialog;
};

TEST_F(PickList, TheFilterKeepsMatchingRowsAndEnterPicksTheTablesRow) {
    EXPECT_EQ(dialog->windowTitle(), "Filial");
    EXPECT_EQ(dialog->List()->model()->headerData(1, Qt::Horizontal).toString(), "Nome");
    QTest::keyClicks(dialog->FilterBox(), "sul");
    EXPECT_EQ(dialog->List()->model()->rowCount(), 1);

    QTest::keyClick(dialog->FilterBox(), Qt::Key_Return);

    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(dialog->PickedRow(), std::optional<int>(2));
}

TEST_F(PickList, ArrowKeysInTheFilterMoveThroughTheList) {
    QTest::keyClick(dialog->FilterBox(), Qt::Key_Down);
    QTest::keyClick(dialog->FilterBox(), Qt::Key_Return);

    EXPECT_EQ(dialog->PickedRow(), std::optional<int>(1));
}

TEST(PickListReads, AFailingTextIsReportedOnceAndLeftBlank) {
    std::vector<std::string> errors;
    ui::Dispatcher::SetErrorDisplay([&](const std::string& text) { errors.push_back(text); });
    ui::Table table{"qryFilial"};
    ui::Field& code = table.AddField({"CDFILIAL", ui::FieldType::Text, 4, "Código", true, ""});
    code.OnGetText.Bind("CDFILIALGetText", [](ui::Field& field, std::string& text, bool) {
        if (field.AsString() != "0001") {
            throw std::runtime_error("Código da filial ilegível.");
        }
        text = field.AsString();
    });
    table.Load({{{"CDFILIAL", ui::FieldType::Text, 4}},
                {{std::string("0001")}, {std::string("0002")}, {std::string("0003")}}});

    qtui::PickRowDialog dialog("Filial", table, {&code});
    QCoreApplication::processEvents();

    EXPECT_EQ(errors, std::vector<std::string>{"Código da filial ilegível."});
    EXPECT_EQ(dialog.List()->model()->index(0, 0).data().toString(), "0001");
    EXPECT_EQ(dialog.List()->model()->index(1, 0).data().toString(), "");
    ui::Dispatcher::SetErrorDisplay(nullptr);
}

TEST_F(PickList, EscapeCancels) {
    QTest::keyClick(dialog->FilterBox(), Qt::Key_Escape);

    EXPECT_EQ(dialog->result(), QDialog::Rejected);
    EXPECT_EQ(dialog->PickedRow(), std::nullopt);
}

class Glyphs : public ::testing::TestWithParam<const char*> {};

TEST_P(Glyphs, HaveANormalAndADisabledImage) {
    const std::string resource = std::string(":/glyphs/") + GetParam() + ".svg";
    const qtui::Glyph glyph = qtui::LoadGlyph(resource);
    const QIcon& icon = glyph.icon;
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(glyph.size, QSize(16, 16));
    const QImage normal = icon.pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage disabled = icon.pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    EXPECT_NE(normal, disabled);
}

INSTANTIATE_TEST_SUITE_P(Resources, Glyphs,
                         ::testing::Values("generate", "cancel", "print", "help", "close", "verify",
                                           "search", "nav-first", "nav-prior", "nav-next",
                                           "nav-last"),
                         lvx::test::CaseName());

// Glyphs are kept once read; one whose file is written again shows what the file now holds.
TEST(GlyphFile, ReadAgainOnceRewritten) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("glyph.png"));
    const auto write = [&path](QSize size, const QDateTime& when) {
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(path));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    };
    const QDateTime first = QDateTime::currentDateTime().addSecs(-60);
    write({32, 16}, first);
    EXPECT_EQ(qtui::LoadGlyph(path.toStdString()).size, QSize(16, 16));
    EXPECT_EQ(qtui::LoadGlyph(path.toStdString(), 1).size, QSize(32, 16));

    write({48, 24}, first.addSecs(30));
    EXPECT_EQ(qtui::LoadGlyph(path.toStdString()).size, QSize(24, 24));
}

}  // namespace
