#pragma once

// The closing answer the client benchmarks load: one row per product, as the server sends it.
#include <cmath>
#include <string>
#include <vector>

#include "protocol/value.h"

namespace bench {

inline constexpr const char* kFigures[] = {"QTSALDOINI",  "VRSALDOINI",  "QTTOTALENTR",
                                           "VRTOTALENTR", "VRCUSTOCTBL", "QTTOTALSAID",
                                           "VRSAIDAS",    "QTSALDOFIN",  "VRSALDOFIN"};

// A closing as the server sends it: quantities with up to three decimals, money with two,
// the cost with six, names of varying length, a batch on some products.
inline proto::Table Closing(int products) {
    using proto::ColumnType;
    proto::Table table;
    table.columns = {{"CDFILIAL", ColumnType::String, 4},
                     {"NMFILIAL", ColumnType::String, 30},
                     {"DTCOMPCTBL", ColumnType::DateTime, 0},
                     {"CDPRODUTO", ColumnType::String, 10},
                     {"NMPRODUTO", ColumnType::String, 50}};
    for (const char* figure : kFigures) {
        table.columns.push_back({figure, ColumnType::Float, 0});
    }
    table.columns.push_back({"STATUS", ColumnType::String, 8});
    table.columns.push_back({"CDEMPRESA", ColumnType::String, 2});
    table.columns.push_back({"CDLOTE", ColumnType::String, 20});
    table.rows.reserve(static_cast<std::size_t>(products));
    for (int i = 0; i < products; ++i) {
        std::vector<proto::Cell> row = {std::string("0001"),
                                        std::string("Comercial Ipiranga Matriz"), 46327.0,
                                        std::to_string(100000 + i),
                                        "Produto de demonstração " + std::to_string(i) +
                                            std::string(static_cast<std::size_t>(i % 17), 'x')};
        for (int f = 0; f < 9; ++f) {
            const int places = f == 4 ? 6 : (f % 2 == 0 ? 3 : 2);
            const double scale = std::pow(10.0, places);
            row.emplace_back(std::round((1234.56789 * (i % 977 + 1) + f * 0.37) * scale) / scale);
        }
        const bool batch = i % 5 == 0;
        row.emplace_back(batch ? proto::Cell(std::string("D")) : proto::Cell());
        row.emplace_back(std::string("01"));
        row.emplace_back(batch ? proto::Cell(std::string("SAI0001202611")) : proto::Cell());
        table.rows.push_back(std::move(row));
    }
    return table;
}

}  // namespace bench
