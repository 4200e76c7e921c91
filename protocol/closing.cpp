/*
 * Holds the column layout of the closing table in a single list. Text columns carry a size; the
 * numeric and date columns carry 0, which `EncodeTable` leaves out of the JSON.
 */
#include "protocol/closing.h"

namespace proto {

const std::vector<Column>& ClosingColumns() {
    // Built once, on the first call; the returned reference stays valid until the program's static
    // objects are destroyed.
    static const std::vector<Column> columns = {
        {"CDFILIAL", ColumnType::String, 4},     {"NMFILIAL", ColumnType::String, 30},
        {"DTCOMPCTBL", ColumnType::DateTime, 0}, {"CDPRODUTO", ColumnType::String, 10},
        {"NMPRODUTO", ColumnType::String, 50},   {"QTSALDOINI", ColumnType::Float, 0},
        {"VRSALDOINI", ColumnType::Float, 0},    {"QTTOTALENTR", ColumnType::Float, 0},
        {"VRTOTALENTR", ColumnType::Float, 0},   {"VRCUSTOCTBL", ColumnType::Float, 0},
        {"QTTOTALSAID", ColumnType::Float, 0},   {"VRSAIDAS", ColumnType::Float, 0},
        {"QTSALDOFIN", ColumnType::Float, 0},    {"VRSALDOFIN", ColumnType::Float, 0},
        {"STATUS", ColumnType::String, 8},       {"CDEMPRESA", ColumnType::String, 2},
        {"CDLOTE", ColumnType::String, 20}};
    return columns;
}

}  // namespace proto
