#pragma once

#include <string>

namespace ui {

struct Sheet;

// Writes `sheet` as an Office Open XML workbook (.xlsx) of one worksheet: the title in bold
// and the heading lines at the top, then the column titles (bold, wrapped, frozen with the rows
// above them, with a filter), a row per grid row with numbers as numbers in the column's
// number format, and a totals row whose sums are SUM formulas. The file is written beside its
// final name and takes it once complete, so a failed write leaves an existing file as it was.
// A failure is a std::runtime_error that names the file.
void WriteSpreadsheet(const Sheet& sheet, const std::string& path);

}  // namespace ui
