/*
 * Draws a report on landscape A4, page by page, for the preview dialog and for whatever the user
 * prints from it. PreviewReport prepares the printer and passes each paint request to PaintReport,
 * which measures text on the printer it is given, lets ui::PlanReport settle column widths, cell
 * lines and page breaks, and then draws that plan. Planning and drawing use the same fonts,
 * padding and line height, so a measure changed in one has to change in the other.
 */
#include "qt/report_printer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <string>
#include <vector>

#include "ui/report.h"

namespace qtui {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

void SetReportPage(QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Landscape);
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
}

void PaintReport(QPrinter& printer, const ui::Report& report) {
    QPainter painter;
    if (!painter.begin(&printer)) {
        return;
    }
    // Only the size is kept: the painter's origin is already the corner of the printable area, so
    // coordinates start at 0.
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    QFont body(QStringLiteral("Sans"));
    body.setPointSizeF(8);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(12);
    painter.setFont(body);
    // Measured against the printer, not the screen, so that widths are in the device pixels the
    // painter draws in.
    const QFontMetricsF metrics(body, &printer);
    const QFontMetricsF boldMetrics(bold, &printer);
    const qreal line = metrics.height() * 1.45;
    const qreal titleHeight = QFontMetricsF(title, &printer).height() * 1.4;
    // The title, a line for each heading text and half a line of space: three heading texts take
    // titleHeight plus 3.5 lines.
    const qreal headingHeight =
        titleHeight + line * static_cast<qreal>(report.heading.size()) + line * 0.5;
    const qreal footerHeight = line * 1.5;
    const qreal titleRow = boldMetrics.height() * 2.3;

    ui::ReportRuler ruler;
    // A device pixel to spare for rounding.
    ruler.body = [&](const std::string& text) { return metrics.horizontalAdvance(Text(text)) + 1; };
    ruler.bold = [&](const std::string& text) {
        return boldMetrics.horizontalAdvance(Text(text)) + 1;
    };
    ruler.padding = metrics.averageCharWidth() * 0.6;
    ruler.pageWidth = page.width();
    ruler.lineHeight = line;
    // Heading, column titles and foot are repeated on every page, so one height for the rows holds
    // for all pages.
    ruler.rowsHeight = page.height() - headingHeight - footerHeight - titleRow;
    const ui::ReportPlan plan = ui::PlanReport(report, ruler);
    const std::vector<qreal> widths(plan.widths.begin(), plan.widths.end());
    const qreal padding = ruler.padding;
    const int pages = static_cast<int>(plan.pages.size());

    const auto alignment = [&](std::size_t column) {
        return Qt::AlignVCenter | (report.columns[column].numeric ? Qt::AlignRight : Qt::AlignLeft);
    };
    // Draws one planned line with its top at y. The font shrinks by the cell's scale, so 8 points
    // at 0.75 become 6, but the text lines stay one full line height apart. Text that is still too
    // wide ends in an ellipsis.
    const auto paintLine = [&](qreal y, const ui::ReportPlan::Line& planned, const QFont& font) {
        qreal x = 0;
        for (std::size_t i = 0; i < widths.size() && i < planned.cells.size(); ++i) {
            const ui::ReportPlan::Cell& cell = planned.cells[i];
            QFont shown = font;
            shown.setPointSizeF(font.pointSizeF() * cell.scale);
            painter.setFont(shown);
            for (std::size_t k = 0; k < cell.lines.size(); ++k) {
                const QRectF area(x + padding, y + line * static_cast<qreal>(k),
                                  widths[i] - 2 * padding, line);
                painter.drawText(
                    area, static_cast<int>(alignment(i)),
                    painter.fontMetrics().elidedText(Text(cell.lines[k]), Qt::ElideRight,
                                                     static_cast<int>(area.width())));
            }
            x += widths[i];
        }
        painter.setFont(body);
    };
    // Titles wrap onto a second line rather than being cut.
    const auto paintTitles = [&](qreal y) {
        qreal x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const QRectF cell(x + padding, y, widths[i] - 2 * padding, titleRow);
            const Qt::Alignment align =
                Qt::AlignBottom | (report.columns[i].numeric ? Qt::AlignRight : Qt::AlignLeft);
            painter.drawText(cell, static_cast<int>(align) | Qt::TextWordWrap,
                             Text(report.columns[i].title));
            x += widths[i];
        }
    };

    const int rowCount = static_cast<int>(report.rows.size());
    for (int pageNumber = 1; pageNumber <= pages; ++pageNumber) {
        // The painter starts on the first page, so a new one is needed only from the second on.
        if (pageNumber > 1) {
            printer.newPage();
        }
        painter.setFont(title);
        painter.drawText(QRectF(0, 0, page.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         Text(report.title));
        painter.setFont(body);
        qreal y = titleHeight;
        for (const std::string& heading : report.heading) {
            painter.drawText(QRectF(0, y, page.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                             Text(heading));
            y += line;
        }
        y = headingHeight;
        painter.setFont(bold);
        paintTitles(y);
        y += titleRow;
        painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
        painter.setFont(body);
        const auto [first, end] = plan.pages[static_cast<std::size_t>(pageNumber - 1)];
        for (int i = first; i < end; ++i) {
            const ui::ReportPlan::Line& planned = plan.lines[static_cast<std::size_t>(i)];
            // Lines after the report's rows are totals: with 40 rows, index 40 gets a rule above
            // it and bold text.
            if (i < rowCount) {
                paintLine(y, planned, body);
            } else {
                painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
                paintLine(y, planned, bold);
            }
            y += line * planned.height;
        }
        // footerHeight reserved 1.5 lines and the foot uses the lowest one, which leaves half a
        // line free above its rule.
        const QRectF foot(0, page.height() - line, page.width(), line);
        painter.drawLine(foot.topLeft(), foot.topRight());
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignVCenter, Text(report.printed));
        painter.drawText(foot, Qt::AlignRight | Qt::AlignVCenter,
                         Text(ui::Report::PageText(pageNumber, pages)));
    }
    painter.end();
}

void PreviewReport(const ui::Report& report, QWidget* parent) {
    QPrinter printer(QPrinter::HighResolution);
    SetReportPage(printer);
    printer.setDocName(Text(report.title));
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Visualizar impressão - ") + Text(report.title));
    // The dialog can ask for painting more than once, so the layout is worked out afresh for each
    // target. Holding the report by reference is enough because exec() returns only after the
    // dialog has closed.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter* target) { PaintReport(*target, report); });
    dialog.resize(1100, 760);
    dialog.exec();
}

}  // namespace qtui
