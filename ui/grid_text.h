#pragma once

#include <functional>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "common/decimal.h"
#include "ui/format.h"

namespace ui {

class DataGrid;

// What leaves the screen from a grid: the totals line, the text copied to the clipboard, the
// CSV file and the printed report. Cells read as the grid shows them, except that numbers go
// out plain (up to nine places, no trailing zeros, the locale's decimal separator, no grouping) so
// that a spreadsheet takes them as numbers.

// The exact sum of a column's values over the loaded rows; nothing for a column that is not
// one of the grid's total fields.
std::optional<common::Decimal> ColumnTotal(const DataGrid& grid, int column);
// Whether a column is summed in the totals line: a number field among the total fields.
bool IsTotalColumn(const DataGrid& grid, int column);
// One text per column: the formatted sum under each total field, "Total" under the first
// other column, empty elsewhere. Empty when the grid has no total fields.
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

// Every loaded row and every column as CSV: UTF-8 with a byte-order mark, a header of the
// column titles, ";" between fields where the locale's decimal separator is ",", else ",".
std::string CsvText(const DataGrid& grid, const std::locale& locale = UserLocale());

struct ReportColumn {
    std::string title;
    int width = 0;  // the grid's width in pixels, for the proportions on paper
    bool numeric = false;
};

// A grid laid out as a printed report; the rendering paginates it.
struct Report {
    std::string title;
    std::vector<std::string> heading;  // lines under the title
    std::vector<ReportColumn> columns;
    std::vector<std::vector<std::string>> rows;  // display texts
    std::vector<std::string> totals;             // empty: no totals line
    std::string printed;                         // when it was printed, as shown

    static std::string PageText(int page, int pages);  // "Página 1 de 3"
};

Report GridReport(const DataGrid& grid, std::string title, std::vector<std::string> heading,
                  std::string printed);

}  // namespace ui
