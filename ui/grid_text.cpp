#include "ui/grid_text.h"

#include <algorithm>

#include "common/decimal.h"
#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/table.h"

namespace ui {

using common::Decimal;

namespace {

Table* SourceTable(const DataGrid& grid) {
    return grid.Source() != nullptr ? grid.Source()->DataSet() : nullptr;
}

const Field* ColumnField(const DataGrid& grid, int column) {
    const Table* table = SourceTable(grid);
    if (table == nullptr || column < 0 || column >= static_cast<int>(grid.Columns().size())) {
        return nullptr;
    }
    return table->FindField(grid.Columns()[static_cast<std::size_t>(column)].fieldName);
}

bool IsNumeric(const Field* field) {
    return field != nullptr &&
           (field->Def().type == FieldType::Float || field->Def().type == FieldType::Integer);
}

bool IsTotalField(const DataGrid& grid, const Field* field) {
    const auto& totals = grid.TotalFields();
    return field != nullptr &&
           std::find(totals.begin(), totals.end(), field->Name()) != totals.end();
}

char DecimalPoint(const std::locale& locale) {
    return std::use_facet<std::numpunct<char>>(locale).decimal_point();
}

// A cell as it leaves the screen: numbers plain with the locale's decimal separator, the rest
// as shown.
std::string PlainCell(const DataGrid& grid, int row, int column, char decimalPoint) {
    const Field* field = ColumnField(grid, column);
    if (!IsNumeric(field)) {
        return grid.CellText(row, column);
    }
    std::optional<Decimal> value;
    SourceTable(grid)->ReadRow(row, [&] {
        if (!field->IsNull()) {
            value = Decimal::FromDouble(field->AsFloat());
        }
    });
    if (!value) {
        return {};
    }
    // Nine places at most, so a value that binary arithmetic left as 0.30000000000000004
    // goes out as 0.3, and no trailing zeros.
    std::string text = value->ToShortString();
    std::replace(text.begin(), text.end(), '.', decimalPoint);
    return text;
}

std::vector<int> AllColumns(const DataGrid& grid) {
    std::vector<int> columns(grid.Columns().size());
    for (std::size_t i = 0; i < columns.size(); ++i) {
        columns[i] = static_cast<int>(i);
    }
    return columns;
}

// A tab or a line break inside a cell would split it; a spreadsheet shows them as blanks.
std::string TabCell(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

std::string CsvCell(const std::string& text, char separator) {
    if (text.find_first_of(std::string("\"\r\n") + separator) == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

}  // namespace

std::optional<Decimal> ColumnTotal(const DataGrid& grid, int column) {
    const Field* field = ColumnField(grid, column);
    if (!IsTotalColumn(grid, column)) {
        return std::nullopt;
    }
    Decimal sum;
    SourceTable(grid)->ForEachNumber(*field, [&sum](std::size_t, double number) {
        if (const std::optional<Decimal> value = Decimal::FromDouble(number)) {
            sum += *value;
        }
    });
    return sum;
}

bool IsTotalColumn(const DataGrid& grid, int column) {
    const Field* field = ColumnField(grid, column);
    return IsTotalField(grid, field) && IsNumeric(field);
}

std::vector<int> FittedColumnWidths(const DataGrid& grid, const std::vector<std::string>& totals,
                                    const TextWidth& cellWidth, const TextWidth& totalWidth) {
    std::vector<int> widths;
    const Table* table = SourceTable(grid);
    for (std::size_t i = 0; i < grid.Columns().size(); ++i) {
        const GridColumn& column = grid.Columns()[i];
        int width = column.width >= 0 ? column.width : grid.DefaultColumnWidth();
        const Field* field = ColumnField(grid, static_cast<int>(i));
        if (IsNumeric(field) && table != nullptr) {
            // The widest text of a number column is that of its largest or its most negative
            // value: only those two rows are formatted, whatever the number of rows.
            std::optional<std::pair<std::size_t, double>> lowest;
            std::optional<std::pair<std::size_t, double>> highest;
            table->ForEachNumber(*field, [&](std::size_t row, double number) {
                if (!lowest || number < lowest->second) {
                    lowest = {row, number};
                }
                if (!highest || number > highest->second) {
                    highest = {row, number};
                }
            });
            for (const auto& extreme : {lowest, highest}) {
                if (extreme) {
                    const int row = static_cast<int>(extreme->first);
                    width = std::max(width, cellWidth(grid.CellText(row, static_cast<int>(i))));
                }
            }
        }
        if (i < totals.size() && !totals[i].empty() && IsTotalColumn(grid, static_cast<int>(i))) {
            width = std::max(width, totalWidth(totals[i]));
        }
        widths.push_back(width);
    }
    return widths;
}

std::vector<std::string> TotalsLine(const DataGrid& grid, const std::locale& locale) {
    if (grid.TotalFields().empty()) {
        return {};
    }
    std::vector<std::string> line(grid.Columns().size());
    // A closed list has nothing to sum; an open one without rows sums to zero.
    const Table* table = SourceTable(grid);
    const bool open = table != nullptr && table->Active();
    bool captioned = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const int column = static_cast<int>(i);
        if (const std::optional<Decimal> sum = ColumnTotal(grid, column)) {
            if (!open) {
                continue;
            }
            line[i] = FormatNumber(sum->ToDouble(), ColumnField(grid, column)->Def().displayFormat,
                                   locale);
        } else if (!captioned && !IsTotalField(grid, ColumnField(grid, column))) {
            line[i] = "Total";
            captioned = true;
        }
    }
    return line;
}

std::string SelectionText(const DataGrid& grid, const std::vector<int>& rows,
                          const std::vector<int>& columns, const std::locale& locale) {
    const char point = DecimalPoint(locale);
    const auto line = [&columns](const auto& cell) {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            text += (i == 0 ? "" : "\t") + TabCell(cell(columns[i]));
        }
        return text + "\r\n";
    };
    std::string text = line([&grid](int column) { return grid.ColumnTitle(column); });
    for (int row : rows) {
        text += line([&](int column) { return PlainCell(grid, row, column, point); });
    }
    return text;
}

std::string CsvText(const DataGrid& grid, const std::locale& locale) {
    const char point = DecimalPoint(locale);
    const char separator = point == ',' ? ';' : ',';
    const std::vector<int> columns = AllColumns(grid);
    const auto line = [&columns, separator](const auto& cell) {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (i > 0) {
                text += separator;
            }
            text += CsvCell(cell(columns[i]), separator);
        }
        return text + "\r\n";
    };
    std::string text = "\xEF\xBB\xBF";
    text += line([&grid](int column) { return grid.ColumnTitle(column); });
    for (int row = 0; row < grid.RowCount(); ++row) {
        text += line([&](int column) { return PlainCell(grid, row, column, point); });
    }
    return text;
}

std::string Report::PageText(int page, int pages) {
    return "Página " + std::to_string(page) + " de " + std::to_string(pages);
}

Report GridReport(const DataGrid& grid, std::string title, std::vector<std::string> heading,
                  std::string printed) {
    Report report{std::move(title), std::move(heading), {}, {},
                  TotalsLine(grid), std::move(printed)};
    const std::vector<int> columns = AllColumns(grid);
    for (int column : columns) {
        const GridColumn& c = grid.Columns()[static_cast<std::size_t>(column)];
        report.columns.push_back({grid.ColumnTitle(column),
                                  c.width >= 0 ? c.width : grid.DefaultColumnWidth(),
                                  IsNumeric(ColumnField(grid, column))});
    }
    for (int row = 0; row < grid.RowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column : columns) {
            cells.push_back(grid.CellText(row, column));
        }
        report.rows.push_back(std::move(cells));
    }
    return report;
}

}  // namespace ui
