/*
 * Writes a sheet as a workbook through libxlsxwriter and puts the finished file in the target's
 * place in one step. The formats come first, then one running row counter places the title,
 * heading, column titles, data and totals from top to bottom. The column index is shared: the same
 * number picks the column's definition, its cells, its total and its two formats. The library
 * gathers these calls and builds the file when the workbook is closed, so the rename waits for
 * that result.
 */
#include "ui/spreadsheet.h"

#include <locale.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <variant>
#include <vector>

#include "common/decimal.h"
#include "ui/grid_text.h"

namespace ui {

using common::Decimal;

namespace {

// The library prints numbers with the C library's printf, which follows the locale: under a
// locale whose decimal separator is "," it would write numbers a reader takes for text. The
// write runs in the "C" numbers of its own thread.
class ClassicNumbers final {
public:
    ClassicNumbers()
        : m_classic(newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr))),
          m_previous(uselocale(m_classic)) {}
    // The thread's earlier locale goes back first, because a locale still in use must not be
    // freed.
    ~ClassicNumbers() {
        uselocale(m_previous);
        freelocale(m_classic);
    }
    // A copy would free the same locale a second time.
    ClassicNumbers(const ClassicNumbers&) = delete;
    ClassicNumbers& operator=(const ClassicNumbers&) = delete;

private:
    // Declared before m_previous because members are initialised in this order and uselocale needs
    // the new locale.
    locale_t m_classic;
    locale_t m_previous;
};

// A worksheet's name: at most 31 characters, none of []:*?/\.
std::string SheetName(const std::string& name) {
    std::string clean;
    std::size_t characters = 0;
    for (const char c : name) {
        // UTF-8 continuation bytes have the form 10xxxxxx, so any other byte starts a character:
        // "Ação" has 6 bytes and counts as 4.
        const bool starts = (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        // The loop stops at the first byte of character 32, so character 31 keeps all its bytes.
        if (starts && ++characters > 31) {
            break;
        }
        // A space takes the place of a forbidden character, so "A/B" becomes "A B" and the count
        // holds.
        clean += std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : ' ';
    }
    return clean.empty() ? std::string("Planilha") : clean;
}

// Rows and columns count from 0 here and rows from 1 in the result: rows 5 to 7 of column 2 give
// "C6:C8".
std::string Range(lxw_row_t first, lxw_col_t column, lxw_row_t last) {
    char range[2 * LXW_MAX_CELL_NAME_LENGTH + 1];
    lxw_rowcol_to_range(range, first, column, last, column);
    return range;
}

}  // namespace

void WriteSpreadsheet(const Sheet& sheet, const std::string& path) {
    // Must live until the workbook is closed, since that is when the stored numbers are printed.
    const ClassicNumbers classic;
    const std::filesystem::path target(path);
    std::filesystem::path partial = target;
    // The suffix keeps the partial file in the target's directory, so the rename stays within one
    // file system.
    partial += ".part";
    // Ends in a throw, so the code after a call can count on success. An error while removing the
    // partial file is ignored, or it would hide the failure being reported.
    const auto fail = [&](const std::string& detail) {
        std::error_code ignored;
        std::filesystem::remove(partial, ignored);
        throw std::runtime_error("Não foi possível salvar a planilha " + path + ".\n" + detail);
    };

    lxw_workbook* book = workbook_new(partial.c_str());
    if (book == nullptr) {
        fail("O arquivo não pôde ser criado.");
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, SheetName(sheet.name).c_str());
    lxw_format* titleFormat = workbook_add_format(book);
    format_set_bold(titleFormat);
    format_set_font_size(titleFormat, 13);
    lxw_format* heads = workbook_add_format(book);
    format_set_bold(heads);
    format_set_text_wrap(heads);
    format_set_align(heads, LXW_ALIGN_VERTICAL_BOTTOM);
    format_set_bottom(heads, LXW_BORDER_THIN);
    lxw_format* numberHeads = workbook_add_format(book);
    format_set_bold(numberHeads);
    format_set_text_wrap(numberHeads);
    format_set_align(numberHeads, LXW_ALIGN_VERTICAL_BOTTOM);
    format_set_align(numberHeads, LXW_ALIGN_RIGHT);
    format_set_bottom(numberHeads, LXW_BORDER_THIN);
    lxw_format* totalCaption = workbook_add_format(book);
    format_set_bold(totalCaption);
    format_set_top(totalCaption, LXW_BORDER_THIN);

    const lxw_col_t columns = static_cast<lxw_col_t>(sheet.columns.size());
    // Both vectors get an entry for every column, even one without a number format, so that they
    // can be indexed by column below.
    std::vector<lxw_format*> numbers;
    std::vector<lxw_format*> totals;
    for (lxw_col_t c = 0; c < columns; ++c) {
        const Sheet::Column& column = sheet.columns[c];
        lxw_format* number = workbook_add_format(book);
        lxw_format* total = workbook_add_format(book);
        format_set_bold(total);
        format_set_top(total, LXW_BORDER_THIN);
        if (!column.numberFormat.empty()) {
            format_set_num_format(number, column.numberFormat.c_str());
            format_set_num_format(total, column.numberFormat.c_str());
        }
        numbers.push_back(number);
        totals.push_back(total);
        worksheet_set_column(ws, c, c, std::max(column.width, 4), nullptr);
    }

    // With two heading lines the title takes row 0, the heading rows 1 and 2, the blank row 3, the
    // column titles row 4, and the data starts at row 5.
    lxw_row_t row = 0;
    worksheet_write_string(ws, row++, 0, sheet.title.c_str(), titleFormat);
    for (const std::string& line : sheet.heading) {
        worksheet_write_string(ws, row++, 0, line.c_str(), nullptr);
    }
    ++row;  // a blank row between the heading and the table
    const lxw_row_t titles = row++;
    for (lxw_col_t c = 0; c < columns; ++c) {
        const Sheet::Column& column = sheet.columns[c];
        worksheet_write_string(ws, titles, c, column.title.c_str(),
                               column.numeric ? numberHeads : heads);
    }
    // Two lines for the titles that wrap.
    worksheet_set_row(ws, titles, 30, nullptr);
    const lxw_row_t first = row;
    for (const auto& cells : sheet.rows) {
        // A row shorter than the column list leaves its remaining cells empty, and cells beyond
        // the last column are not written.
        for (lxw_col_t c = 0; c < columns && c < cells.size(); ++c) {
            if (const auto* text = std::get_if<std::string>(&cells[c])) {
                worksheet_write_string(ws, row, c, text->c_str(), nullptr);
            } else if (const auto* value = std::get_if<Decimal>(&cells[c])) {
                worksheet_write_number(ws, row, c, value->ToDouble(), numbers[c]);
            }
        }
        ++row;
    }
    // Three rows from row 5 leave the counter at 8, so the last is 7. With no rows it stays at the
    // first, as one less would be the titles' row. In the filter below, no columns gives 0 because
    // minus one would wrap in the unsigned column type.
    const lxw_row_t last = row > first ? row - 1 : first;
    // The filter and the frozen panes hold the titles and the rows, not the totals.
    worksheet_autofilter(ws, titles, 0, last, columns > 0 ? columns - 1 : 0);
    worksheet_freeze_panes(ws, titles + 1, 0);
    if (!sheet.totalsCaption.empty() && row > first) {
        bool captioned = false;
        for (lxw_col_t c = 0; c < columns; ++c) {
            const std::optional<Decimal> total =
                c < sheet.totals.size() ? sheet.totals[c] : std::nullopt;
            if (sheet.columns[c].summed && total) {
                const std::string formula = "=SUM(" + Range(first, c, last) + ")";
                // The given total is stored as the formula's result, for readers that show the
                // file without calculating it.
                worksheet_write_formula_num(ws, row, c, formula.c_str(), totals[c],
                                            total->ToDouble());
            } else if (!captioned) {
                // The caption takes the first column that shows no sum. For name, unit and a
                // summed amount, it stands under name.
                worksheet_write_string(ws, row, c, sheet.totalsCaption.c_str(), totalCaption);
                captioned = true;
            } else {
                // An empty cell is still written for its format, so the line above the totals runs
                // on.
                worksheet_write_blank(ws, row, c, totalCaption);
            }
        }
    }
    // Closing also frees the workbook with its worksheet and formats, so none of those pointers
    // may be used afterwards.
    const lxw_error error = workbook_close(book);
    if (error != LXW_NO_ERROR) {
        fail(lxw_strerror(error));
    }
    std::error_code renamed;
    std::filesystem::rename(partial, target, renamed);
    if (renamed) {
        fail(renamed.message());
    }
}

}  // namespace ui
