#pragma once

// The closing answer the client benchmarks load: one row per product, as the server sends it.
#include <cmath>
#include <string>
#include <vector>

#include "protocol/closing.h"

namespace bench {

// The figures of a closing row: its float columns, in their order.
inline const std::vector<std::string> kFigures = [] {
    std::vector<std::string> figures;
    for (const proto::Column& column : proto::ClosingColumns()) {
        if (column.type == proto::ColumnType::Float) {
            figures.push_back(column.name);
        }
    }
    return figures;
}();

// A closing as the server sends it: quantities with up to three decimals, money with two,
// the cost with six, names of varying length, a batch on some products.
inline proto::Table Closing(int products) {
    proto::Table table;
    table.columns = proto::ClosingColumns();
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
