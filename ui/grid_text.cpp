#include "ui/grid_text.h"

#include <algorithm>

#include "common/decimal.h"
#include "common/text.h"
#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/table.h"

namespace ui {

using common::Decimal;

namespace {

Table* SourceTable(const DataGrid& grid) {
    return grid.Source() != nullptr ? grid.Source()->DataSet() : nullptr;
}

const Field* FieldOf(const DataGrid& grid, const GridColumn& column) {
    const Table* table = SourceTable(grid);
    return table != nullptr ? table->FindField(column.fieldName) : nullptr;
}

const Field* ColumnField(const DataGrid& grid, int column) {
    if (column < 0 || column >= static_cast<int>(grid.Columns().size())) {
        return nullptr;
    }
    return FieldOf(grid, grid.Columns()[static_cast<std::size_t>(column)]);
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

bool IsSummed(const DataGrid& grid, const Field* field) {
    return IsTotalField(grid, field) && IsNumeric(field);
}

int WidthOf(const DataGrid& grid, const GridColumn& column) {
    return column.width >= 0 ? column.width : grid.DefaultColumnWidth();
}

char DecimalPoint(const std::locale& locale) {
    return std::use_facet<std::numpunct<char>>(locale).decimal_point();
}

// A number cell as the grid holds it; nothing for a null.
std::optional<Decimal> NumberAt(const DataGrid& grid, int row, const Field& field) {
    std::optional<Decimal> value;
    SourceTable(grid)->ReadRow(row, [&] {
        if (!field.IsNull()) {
            value = Decimal::FromDouble(field.AsFloat());
        }
    });
    return value;
}

// A cell as it leaves the screen: numbers plain with the locale's decimal separator, the rest
// as shown.
std::string PlainCell(const DataGrid& grid, int row, const GridColumn& column, char decimalPoint) {
    const Field* field = FieldOf(grid, column);
    if (!IsNumeric(field)) {
        return grid.CellText(row, column);
    }
    const std::optional<Decimal> value = NumberAt(grid, row, *field);
    if (!value) {
        return {};
    }
    // Nine places at most, so a value that binary arithmetic left as 0.30000000000000004
    // goes out as 0.3, and no trailing zeros.
    std::string text = value->ToShortString();
    std::replace(text.begin(), text.end(), '.', decimalPoint);
    return text;
}

std::optional<Decimal> Total(const DataGrid& grid, const GridColumn& column) {
    const Field* field = FieldOf(grid, column);
    if (!IsSummed(grid, field)) {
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

// The totals line over `columns`: each sum formatted, "Total" under the first column without
// one. Empty without total fields or rows.
std::vector<std::string> TotalsOver(const DataGrid& grid, const std::vector<GridColumn>& columns,
                                    const std::locale& locale) {
    if (grid.TotalFields().empty() || grid.RowCount() == 0) {
        return {};
    }
    std::vector<std::string> line(columns.size());
    bool captioned = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const Field* field = FieldOf(grid, columns[i]);
        if (const std::optional<Decimal> sum = Total(grid, columns[i])) {
            line[i] = FormatNumber(sum->ToDouble(), field->Def().displayFormat, locale);
        } else if (!captioned && !IsTotalField(grid, field)) {
            line[i] = "Total";
            captioned = true;
        }
    }
    return line;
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

// A text column is not made wider than this many characters; a longer text shows cut.
constexpr int kWidestText = 60;
// The filter's button takes about as much as two characters at the right of a title.
constexpr int kFilterButton = 2;

int Characters(const std::string& text) {
    return static_cast<int>(common::CharacterCount(text));
}

// The longer line of `title` wrapped onto at most two lines at the blank that balances them.
int TitleCharacters(const std::string& title) {
    int best = Characters(title);
    for (std::size_t blank = title.find(' '); blank != std::string::npos;
         blank = title.find(' ', blank + 1)) {
        best = std::min(best, std::max(Characters(title.substr(0, blank)),
                                       Characters(title.substr(blank + 1))));
    }
    return best;
}

void Widen(Sheet::Column& column, const std::string& text) {
    column.width = std::max(column.width, std::min(Characters(text) + 1, kWidestText));
}

}  // namespace

std::optional<Decimal> ColumnTotal(const DataGrid& grid, int column) {
    if (column < 0 || column >= static_cast<int>(grid.Columns().size())) {
        return std::nullopt;
    }
    return Total(grid, grid.Columns()[static_cast<std::size_t>(column)]);
}

bool IsTotalColumn(const DataGrid& grid, int column) {
    return IsSummed(grid, ColumnField(grid, column));
}

std::vector<int> FittedColumnWidths(const DataGrid& grid, const std::vector<std::string>& totals,
                                    const TextWidth& cellWidth, const TextWidth& totalWidth) {
    std::vector<int> widths;
    const Table* table = SourceTable(grid);
    for (std::size_t i = 0; i < grid.Columns().size(); ++i) {
        int width = WidthOf(grid, grid.Columns()[i]);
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
    return TotalsOver(grid, grid.Columns(), locale);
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
    const auto column = [&grid](int index) -> const GridColumn& {
        return grid.Columns()[static_cast<std::size_t>(index)];
    };
    std::string text = line([&grid](int index) { return grid.ColumnTitle(index); });
    for (int row : rows) {
        text += line([&](int index) { return PlainCell(grid, row, column(index), point); });
    }
    return text;
}

std::string CsvText(const DataGrid& grid, const std::locale& locale) {
    const char point = DecimalPoint(locale);
    const char separator = point == ',' ? ';' : ',';
    const std::vector<GridColumn> columns = grid.ExportColumns();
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
    text += line([&grid](const GridColumn& column) { return grid.ColumnTitle(column); });
    for (int row = 0; row < grid.RowCount(); ++row) {
        text += line([&](const GridColumn& column) { return PlainCell(grid, row, column, point); });
    }
    return text;
}

Report GridReport(const DataGrid& grid, std::string title, std::vector<std::string> heading,
                  std::string printed) {
    const std::vector<GridColumn> columns = grid.ExportColumns();
    Report report{
        std::move(title),  std::move(heading), {}, {}, TotalsOver(grid, columns, UserLocale()),
        std::move(printed)};
    for (const GridColumn& column : columns) {
        report.columns.push_back(
            {grid.ColumnTitle(column), WidthOf(grid, column), IsNumeric(FieldOf(grid, column))});
    }
    for (int row = 0; row < grid.RowCount(); ++row) {
        std::vector<std::string> cells;
        for (const GridColumn& column : columns) {
            cells.push_back(grid.CellText(row, column));
        }
        report.rows.push_back(std::move(cells));
    }
    return report;
}

Sheet GridSheet(const DataGrid& grid, std::string title, std::vector<std::string> heading) {
    const std::vector<GridColumn> columns = grid.ExportColumns();
    Sheet sheet;
    sheet.name = grid.Name();
    sheet.title = std::move(title);
    sheet.heading = std::move(heading);
    // A number's width is that of its largest or most negative value, as for the grid's.
    std::vector<std::optional<Decimal>> lowest(columns.size());
    std::vector<std::optional<Decimal>> highest(columns.size());
    for (const GridColumn& column : columns) {
        const Field* field = FieldOf(grid, column);
        sheet.columns.push_back({grid.ColumnTitle(column), IsNumeric(field),
                                 IsNumeric(field) ? field->Def().displayFormat : std::string(),
                                 TitleCharacters(grid.ColumnTitle(column)) + kFilterButton,
                                 IsSummed(grid, field)});
    }
    for (int row = 0; row < grid.RowCount(); ++row) {
        std::vector<Sheet::Cell> cells;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const Field* field = FieldOf(grid, columns[i]);
            if (!IsNumeric(field)) {
                std::string text = grid.CellText(row, columns[i]);
                Widen(sheet.columns[i], text);
                cells.emplace_back(std::move(text));
            } else if (const std::optional<Decimal> value = NumberAt(grid, row, *field)) {
                lowest[i] = lowest[i] ? std::min(*lowest[i], *value) : *value;
                highest[i] = highest[i] ? std::max(*highest[i], *value) : *value;
                cells.emplace_back(*value);
            } else {
                cells.emplace_back();
            }
        }
        sheet.rows.push_back(std::move(cells));
    }
    if (!grid.TotalFields().empty() && !sheet.rows.empty()) {
        sheet.totalsCaption = "Total";
        for (std::size_t i = 0; i < columns.size(); ++i) {
            sheet.totals.push_back(Total(grid, columns[i]));
        }
    }
    // The sheet shows the figures with the grid's format in the user's separators, which take
    // as many characters as any other's.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const std::optional<Decimal> total =
            i < sheet.totals.size() ? sheet.totals[i] : std::nullopt;
        for (const auto& value : {lowest[i], highest[i], total}) {
            if (value) {
                Widen(sheet.columns[i],
                      FormatNumber(value->ToDouble(), sheet.columns[i].numberFormat, UserLocale()));
            }
        }
    }
    return sheet;
}

}  // namespace ui
