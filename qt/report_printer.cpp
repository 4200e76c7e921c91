/*
 * Lays out a report in the printer's device pixels and paints it page by page. PaintReport first
 * fixes the heights and, through ColumnWidths, the column widths; from these follow the rows per
 * page and the number of pages, and a single row index then runs on across the pages.
 * PreviewReport sets up the printer and lets the preview dialog call PaintReport whenever it needs
 * the pages, so the report has to stay alive until the dialog closes.
 */
#include "qt/report_printer.h"

#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <algorithm>
#include <numeric>

#include "ui/grid_text.h"

namespace qtui {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

// Column widths on paper: the grid's proportions, widened where a text would be cut, and
// all narrowed together when that does not fit the page.
std::vector<qreal> ColumnWidths(const ui::Report& report, const QFontMetricsF& metrics,
                                qreal pageWidth, qreal padding) {
    const std::size_t count = report.columns.size();
    std::vector<qreal> needed(count, 0);
    const auto widen = [&](const std::vector<std::string>& cells) {
        // A row may hold fewer or more cells than there are columns: missing cells ask for no
        // width, surplus ones are ignored.
        for (std::size_t i = 0; i < std::min(count, cells.size()); ++i) {
            needed[i] =
                std::max(needed[i], metrics.horizontalAdvance(Text(cells[i])) + 2 * padding +
                                        2);  // a device pixel to spare for rounding
        }
    };
    // A title may wrap: its longest word must fit.
    for (std::size_t i = 0; i < count; ++i) {
        for (const QString& word : Text(report.columns[i].title).split(QLatin1Char(' '))) {
            needed[i] = std::max(needed[i], metrics.horizontalAdvance(word) + 2 * padding);
        }
    }
    for (const auto& row : report.rows) {
        widen(row);
    }
    widen(report.totals);
    // Each column counts as at least 1, so with any columns at all the sum can't be zero, and a
    // column of width 0 still gets a share of the page.
    const qreal gridWidth = std::accumulate(
        report.columns.begin(), report.columns.end(), 0.0,
        [](qreal sum, const ui::ReportColumn& c) { return sum + std::max(c.width, 1); });
    std::vector<qreal> widths(count);
    for (std::size_t i = 0; i < count; ++i) {
        // On a page 1000 wide, grid widths 100 and 300 give shares of 250 and 750. If the texts of
        // the first column need 400, the widths become 400 and 750, which is 150 too much.
        widths[i] =
            std::max(needed[i], pageWidth * std::max(report.columns[i].width, 1) / gridWidth);
    }
    // Too wide: the text columns give way first (their texts are cut, never a number),
    // then every column alike.
    qreal excess = std::accumulate(widths.begin(), widths.end(), 0.0) - pageWidth;
    for (std::size_t i = 0; i < count && excess > 0; ++i) {
        if (!report.columns[i].numeric) {
            // A text column gives up at most half its width, leftmost first. In the example above,
            // a text column of 400 could give 200, so it gives the whole 150 and ends at 250; the
            // excess is then 0 and the loop stops.
            const qreal give = std::min(excess, widths[i] * 0.5);
            widths[i] -= give;
            excess -= give;
        }
    }
    if (excess > 0) {
        // The widths now add up to pageWidth + excess, so this factor brings the sum back to
        // pageWidth: 1000 with 250 left over scales by 0.8.
        const qreal scale = pageWidth / (pageWidth + excess);
        for (qreal& width : widths) {
            width *= scale;
        }
    }
    return widths;
}

}  // namespace

// PaintReport takes the page as it finds it on the printer, so size, orientation and margins must
// be set before it runs.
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
    // The painter's origin is already the corner inside the margins, so only the size of the page
    // rectangle is kept; its offset would count the margins twice.
    const QRectF page(QPointF(0, 0), printer.pageRect(QPrinter::DevicePixel).size());
    QFont body(QStringLiteral("Sans"));
    body.setPointSizeF(8);
    QFont bold = body;
    bold.setBold(true);
    QFont title = bold;
    title.setPointSizeF(12);
    painter.setFont(body);
    // Measured for the printer, as metrics for the screen's resolution would not match the device
    // pixels used below.
    const QFontMetricsF metrics(body, &printer);
    const QFontMetricsF boldMetrics(bold, &printer);
    const qreal line = metrics.height() * 1.45;
    const qreal padding = metrics.averageCharWidth() * 0.6;
    const qreal titleHeight = QFontMetricsF(title, &printer).height() * 1.4;
    const qreal headingHeight =
        titleHeight + line * static_cast<qreal>(report.heading.size()) + line * 0.5;
    const qreal footerHeight = line * 1.5;
    // Measured in bold because the column titles and the totals are painted bold and share these
    // widths with the body rows.
    const std::vector<qreal> widths = ColumnWidths(report, boldMetrics, page.width(), padding);

    // Rows per page under the heading and the column titles, keeping room for the totals.
    const qreal titleRow = boldMetrics.height() * 2.3;
    const qreal bodyHeight = page.height() - headingHeight - footerHeight - titleRow;
    // At least one row per page, even when the heading leaves no room: the division below needs
    // it, and so does the page loop to move forward.
    const int perPage = std::max(1, static_cast<int>(bodyHeight / line));
    const int rowCount = static_cast<int>(report.rows.size());
    const int lines = rowCount + (report.totals.empty() ? 0 : 1);
    // Rounds up: 45 rows and a totals line make 46 lines, and at 20 per page (46 + 19) / 20 gives
    // 3 pages. A report with no lines gives 0, raised to 1 so that its heading is still printed.
    const int pages = std::max(1, (lines + perPage - 1) / perPage);

    // cellText maps a column index to its text, which lets body rows and totals share the code.
    // The text is shortened by the metrics of the painter's current font, so the caller sets the
    // font first.
    const auto paintCells = [&](qreal y, const auto& cellText) {
        qreal x = 0;
        for (std::size_t i = 0; i < widths.size(); ++i) {
            const QRectF cell(x + padding, y, widths[i] - 2 * padding, line);
            const Qt::Alignment align =
                Qt::AlignVCenter | (report.columns[i].numeric ? Qt::AlignRight : Qt::AlignLeft);
            const QString text = cellText(i);
            painter.drawText(cell, static_cast<int>(align),
                             painter.fontMetrics().elidedText(text, Qt::ElideRight,
                                                              static_cast<int>(cell.width())));
            x += widths[i];
        }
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

    // Runs on across the pages and is never reset. Values below rowCount are rows; the value
    // rowCount itself, reached only when there are totals, is the totals line.
    int next = 0;
    for (int pageNumber = 1; pageNumber <= pages; ++pageNumber) {
        // begin() has already opened the first page; a newPage() there would leave a blank sheet
        // in front.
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
        // Half a line below the last heading line, the gap included in headingHeight.
        y = headingHeight;
        painter.setFont(bold);
        paintTitles(y);
        y += titleRow;
        painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
        painter.setFont(body);
        for (int shown = 0; shown < perPage && next < lines; ++shown, ++next) {
            if (next < rowCount) {
                const auto& row = report.rows[static_cast<std::size_t>(next)];
                // i runs over the report's columns, so a row with fewer cells yields empty texts
                // instead of a read past its end.
                paintCells(
                    y, [&](std::size_t i) { return i < row.size() ? Text(row[i]) : QString(); });
            } else {
                painter.drawLine(QPointF(0, y), QPointF(page.width(), y));
                painter.setFont(bold);
                paintCells(y, [&](std::size_t i) {
                    return i < report.totals.size() ? Text(report.totals[i]) : QString();
                });
                painter.setFont(body);
            }
            y += line;
        }
        // The foot takes the last line of the page. footerHeight reserved one and a half, which
        // keeps the rows clear of it.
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
    // The signal comes again whenever the dialog needs the pages anew, for instance after a change
    // of orientation. PaintReport works out the layout from the target's page each time, so the
    // page count follows.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&report](QPrinter* target) { PaintReport(*target, report); });
    dialog.resize(1100, 760);
    dialog.exec();
}

}  // namespace qtui
