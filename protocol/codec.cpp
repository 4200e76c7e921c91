#include "protocol/codec.h"

#include "protocol/wire_rules.h"

namespace proto {
namespace {

using nlohmann::json;

bool CellFits(const Cell& cell, ColumnType type) {
    switch (type) {
        case ColumnType::String:
            return std::holds_alternative<std::string>(cell);
        case ColumnType::Float:
        case ColumnType::DateTime:
            return std::holds_alternative<double>(cell);
        case ColumnType::Integer:
            return std::holds_alternative<std::int64_t>(cell);
        case ColumnType::Boolean:
            return std::holds_alternative<bool>(cell);
    }
    return false;
}

json EncodeCell(const Cell& cell, const std::string& where) {
    return std::visit(
        [&](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, double>) {
                return wire::Finite(v, where);
            } else {
                return v;
            }
        },
        cell);
}

}  // namespace

void CheckTable(const Table& table) {
    wire::ColumnNames names;
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        names.Add(table.columns[c].name);
        if (table.columns[c].size < 0) {
            wire::FailColumnSize(c);
        }
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        wire::CheckRowLength(r, row.size(), table.columns.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            const auto& column = table.columns[c];
            if (!std::holds_alternative<std::monostate>(row[c]) && !CellFits(row[c], column.type)) {
                wire::Fail(wire::CellPlace(r, column) + ": célula não é do tipo " +
                           ColumnTypeName(column.type) + ".");
            }
        }
    }
}

json EncodeTable(const Table& table) {
    CheckTable(table);
    json columns = json::array();
    for (const auto& column : table.columns) {
        json c = {{"name", column.name}, {"type", ColumnTypeName(column.type)}};
        if (column.size > 0) {
            c["size"] = column.size;
        }
        columns.push_back(std::move(c));
    }
    json rows = json::array();
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        json row = json::array();
        for (std::size_t c = 0; c < table.columns.size(); ++c) {
            row.push_back(EncodeCell(table.rows[r][c], wire::CellPlace(r, table.columns[c])));
        }
        rows.push_back(std::move(row));
    }
    return {{"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

json EncodeValue(const Value& value) {
    return std::visit(
        [](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, TextRef>) {
                return {{"ref", v.text}};
            } else if constexpr (std::is_same_v<T, Date>) {
                return {{"date", wire::CheckedDate(v.serial).serial}};
            } else if constexpr (std::is_same_v<T, double>) {
                return wire::Finite(v, "valor");
            } else if constexpr (std::is_same_v<T, Table>) {
                return {{"table", EncodeTable(v)}};
            } else if constexpr (std::is_same_v<T, Failure>) {
                return {{"failure", v.text}};
            } else {
                return v;
            }
        },
        value);
}

}  // namespace proto
