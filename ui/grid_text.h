#pragma once

#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/decimal.h"
#include "ui/format.h"
#include "ui/report.h"

namespace ui {

class DataGrid;

// What leaves the screen from a grid: the totals line, the text copied to the clipboard, the
// CSV file, the spreadsheet and the printed report. Cells read as the grid shows them, except
// that numbers go out plain (up to nine places, no trailing zeros, the locale's decimal
// separator, no grouping) so that a spreadsheet takes them as numbers. The CSV, the
// spreadsheet and the report carry the grid's lead export columns (DataGrid::ExportLead)
// before its own.

// The exact sum of a column's values over the loaded rows; nothing for a column that is not
// one of the grid's total fields.
std::optional<common::Decimal> ColumnTotal(const DataGrid& grid, int column);
// Whether a column is summed in the totals line: a number field among the total fields.
bool IsTotalColumn(const DataGrid& grid, int column);
// One text per column: the formatted sum under each total field, "Total" under the first
// other column, empty elsewhere. Empty when the grid has no total fields, and while it has no
// rows to sum.
std::vector<std::string> TotalsLine(const DataGrid& grid, const std::locale& locale = UserLocale());

// The width in pixels that the rendering needs to show a text uncut, its margins included.
using TextWidth = std::function<int(const std::string& text)>;

// The width of each column for the loaded rows: the definition's (or the grid's default),
// widened where a number column's widest value or its total, `totals` as TotalsLine gives
// it, would not fit. The widest value is that of the largest or the most negative number:
// one pass over the column's numbers, and only those two cells are formatted. Text columns
// keep their width.
std::vector<int> FittedColumnWidths(const DataGrid& grid, const std::vector<std::string>& totals,
                                    const TextWidth& cellWidth, const TextWidth& totalWidth);

// The cells of `rows` × `columns` (in the order given) as tab-separated lines, the column
// titles first, each line ended by CR LF.
std::string SelectionText(const DataGrid& grid, const std::vector<int>& rows,
                          const std::vector<int>& columns,
                          const std::locale& locale = UserLocale());

// Every loaded row and every export column as CSV: UTF-8 with a byte-order mark, a header of
// the column titles, ";" between fields where the locale's decimal separator is ",", else ",".
std::string CsvText(const DataGrid& grid, const std::locale& locale = UserLocale());

// The grid laid out as a printed report, the export columns as the grid shows them.
Report GridReport(const DataGrid& grid, std::string title, std::vector<std::string> heading,
                  std::string printed);

// A grid as a spreadsheet: a heading above a table of typed cells, with a totals row.
struct Sheet {
    struct Column {
        std::string title;
        bool numeric = false;
        std::string numberFormat;  // the display format the grid shows the column's numbers in
        // In characters: what its widest cell or total, or the longer line of its title
        // wrapped onto two lines with room for the filter's button, needs.
        int width = 0;
        bool summed = false;  // a SUM in the totals row
    };
    // Nothing, a text, or a number as exact as the grid holds it.
    using Cell = std::variant<std::monostate, std::string, common::Decimal>;

    std::string name;                  // of the sheet's tab; the grid's name by default
    std::string title;                 // the first line, in bold
    std::vector<std::string> heading;  // the lines under the title
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
    // The totals row's caption, under the first column without a sum; empty: no totals row.
    std::string totalsCaption;
    // The exact sums, one per column (nothing where the column is not summed), which the
    // file keeps beside its formulas for readers that do not compute them.
    std::vector<std::optional<common::Decimal>> totals;
};

Sheet GridSheet(const DataGrid& grid, std::string title, std::vector<std::string> heading);

}  // namespace ui
