#include "qt/platform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

#include "qt/busy_window.h"
#include "qt/form_widget.h"
#include "qt/mdi.h"
#include "qt/off_thread_wait.h"
#include "qt/pick_dialog.h"
#include "qt/report_printer.h"
#include "qt/save_dialog.h"
#include "ui/form.h"
#include "ui/spreadsheet.h"
#include "ui/types.h"

namespace qtui {

namespace {

// A box taller than the screen (a screen's help) would put its OK button out of reach: its
// details then scroll, in four fifths of the screen's height.
void FitToScreen(QMessageBox& box) {
    auto* details = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    const QScreen* screen = box.screen();
    if (details == nullptr || screen == nullptr) {
        return;
    }
    const int room = screen->availableGeometry().height() * 4 / 5;
    const int rest = box.sizeHint().height() - details->sizeHint().height();
    if (box.sizeHint().height() <= room) {
        return;
    }
    auto* scroll = new QScrollArea(&box);
    scroll->setObjectName(QStringLiteral("details"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    delete box.layout()->replaceWidget(details, scroll);
    scroll->setWidget(details);
    scroll->setFixedHeight(std::max(room - rest, details->fontMetrics().height() * 4));
    // The box keeps the width it had; the scroll bar takes room from the text, not the box.
    const int bar = scroll->verticalScrollBar()->sizeHint().width();
    details->setMinimumWidth(0);
    details->setContentsMargins(0, 0, bar / 2, 0);
    scroll->setMinimumWidth(details->sizeHint().width() + bar);
}

}  // namespace

QtPlatform::QtPlatform(QMdiArea* mdiArea) : m_mdiArea(mdiArea) {}

QtPlatform::~QtPlatform() {
    HideBusy();
    CursorChanged(ui::crDefault);
    for (const QPointer<FormWidget>& widget : m_widgets) {
        if (widget) {
            delete widget->Frame();
        }
    }
}

QWidget* QtPlatform::BusyWindow() const {
    return m_busy.get();
}

void QtPlatform::Box(BoxKind kind, const std::string& text) {
    if (m_boxHook) {
        m_boxHook(kind, text);
        return;
    }
    // The first line is the message; the lines below it are the details, in smaller print.
    const QString message = QString::fromStdString(text);
    const qsizetype lineEnd = message.indexOf(QLatin1Char('\n'));
    QMessageBox box(kind == BoxKind::Error ? QMessageBox::Critical : QMessageBox::Information,
                    QGuiApplication::applicationDisplayName(), message.left(lineEnd),
                    QMessageBox::Ok, QApplication::activeWindow());
    if (lineEnd >= 0) {
        box.setInformativeText(message.mid(lineEnd + 1));
        FitToScreen(box);
    }
    box.exec();
}

void QtPlatform::MessageBox(const std::string& text) {
    Box(BoxKind::Information, text);
}

void QtPlatform::ErrorBox(const std::string& text) {
    Box(BoxKind::Error, text);
}

void QtPlatform::CursorChanged(int cursor) {
    const bool wait = cursor == ui::crHourGlass;
    if (wait && !m_waitCursor) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else if (cursor == ui::crDefault && m_waitCursor) {
        QGuiApplication::restoreOverrideCursor();
    } else {
        return;
    }
    m_waitCursor = wait;
}

void QtPlatform::ShowBusy(ui::Form& form, int kind) {
    HideBusy();
    QWidget* over = nullptr;
    if (const FormWidget* widget = FindFormWidget(form)) {
        over = widget->Frame();
    } else {
        over = QApplication::activeWindow();
    }
    m_busy = std::make_unique<detail::BusyWindow>(kind, over);
    m_busy->ShowNow();
}

void QtPlatform::HideBusy() {
    m_busy.reset();
}

std::optional<int> QtPlatform::PickRow(const std::string& title, ui::Table& table,
                                       const std::vector<ui::Field*>& fields) {
    if (m_pickHook) {
        return m_pickHook(title, table, fields);
    }
    PickRowDialog dialog(title, table, fields, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    return dialog.PickedRow();
}

void QtPlatform::PreviewReport(const ui::Report& report) {
    if (m_previewHook) {
        m_previewHook(report);
        return;
    }
    qtui::PreviewReport(report, QApplication::activeWindow());
}

void QtPlatform::SaveSheet(const ui::Sheet& sheet, const std::string& suggestedName) {
    const QString file = detail::AskSaveFileName(
        QApplication::activeWindow(), QString::fromStdString(suggestedName),
        {QStringLiteral("Exportar planilha"), QStringLiteral("Planilhas do Excel (*.xlsx)")});
    if (!file.isEmpty()) {
        ui::WriteSpreadsheet(sheet, file.toStdString());
    }
}

void QtPlatform::WaitFor(const std::function<void()>& work) {
    detail::WaitOffThread(work);
}

void QtPlatform::FormAdded(ui::Form& form) {
    std::erase_if(m_widgets, [](const QPointer<FormWidget>& w) { return w.isNull(); });
    if (form.Style() == ui::FormStyle::MdiForm) {
        // The main form stands for the host's own main window.
        return;
    }
    FormWidget* widget = (form.Style() == ui::FormStyle::MdiChild && m_mdiArea)
                             ? AddToMdiArea(*m_mdiArea, form)
                             : BuildFormWidget(form);
    m_widgets.emplace_back(widget);
}

void QtPlatform::FormRemoved(ui::Form& form) {
    if (FormWidget* widget = FindFormWidget(form)) {
        widget->Release();
    }
}

}  // namespace qtui
