#pragma once

// Internal to the Qt layer: a ui::Report on paper.

class QPrinter;
class QWidget;

namespace ui {
struct Report;
}

namespace qtui {

// Landscape A4, the report's default page.
void SetReportPage(QPrinter& printer);
// Paints every page: title and heading on each, the column titles, the rows, the totals line
// after the last row, and at the foot the print date and "Página n de m".
void PaintReport(QPrinter& printer, const ui::Report& report);
// The print preview, from which the user prints or saves as PDF; returns when it closes.
void PreviewReport(const ui::Report& report, QWidget* parent);

}  // namespace qtui
