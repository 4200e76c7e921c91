#include "protocol/codec.h"

#include <cmath>
#include <limits>
#include <set>

namespace proto {
namespace {

using nlohmann::json;

std::string KindOf(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return "nulo";
        case json::value_t::boolean:
            return "verdadeiro/falso";
        case json::value_t::string:
            return "texto";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return "número inteiro";
        case json::value_t::number_float:
            return "número";
        case json::value_t::array:
            return "lista";
        case json::value_t::object:
            return "objeto";
        default:
            return "valor desconhecido";
    }
}

double FiniteNumber(double number, const std::string& where) {
    if (!std::isfinite(number)) {
        throw ProtocolError(where + ": número não finito.");
    }
    return number;
}

bool IsInteger(const json& j) {
    return j.is_number_integer();  // true for both signed and unsigned JSON integers
}

std::int64_t ToInt64(const json& j, const std::string& where) {
    if (j.is_number_unsigned() &&
        j.get<std::uint64_t>() >
            static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        throw ProtocolError(where + ": número inteiro fora do intervalo.");
    }
    return j.get<std::int64_t>();
}

double ToDouble(const json& j, const std::string& where) {
    if (!j.is_number()) {
        throw ProtocolError(where + ": esperado número, veio " + KindOf(j) + ".");
    }
    return FiniteNumber(j.get<double>(), where);
}

const std::string& ToText(const json& j, const std::string& where) {
    if (!j.is_string()) {
        throw ProtocolError(where + ": esperado texto, veio " + KindOf(j) + ".");
    }
    return j.get_ref<const std::string&>();
}

void OnlyKeys(const json& object, std::initializer_list<const char*> allowed,
              const std::string& where) {
    for (const auto& item : object.items()) {
        bool known = false;
        for (const char* key : allowed) {
            known = known || item.key() == key;
        }
        if (!known) {
            throw ProtocolError(where + ": chave desconhecida \"" + item.key() + "\".");
        }
    }
}

const json& Required(const json& object, const char* key, const std::string& where) {
    const auto found = object.find(key);
    if (found == object.end()) {
        throw ProtocolError(where + ": falta a chave \"" + key + "\".");
    }
    return *found;
}

ColumnType ColumnTypeFromName(const std::string& name, const std::string& where) {
    for (auto type : {ColumnType::String, ColumnType::Float, ColumnType::Integer,
                      ColumnType::DateTime, ColumnType::Boolean}) {
        if (name == ColumnTypeName(type)) {
            return type;
        }
    }
    throw ProtocolError(where + ": tipo de coluna desconhecido \"" + name + "\".");
}

std::string CellPlace(std::size_t row, const Column& column) {
    return "tabela, linha " + std::to_string(row + 1) + ", coluna " + column.name;
}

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

Cell DecodeCell(const json& j, const Column& column, const std::string& where) {
    if (j.is_null()) {
        return std::monostate{};
    }
    switch (column.type) {
        case ColumnType::String:
            return ToText(j, where);
        case ColumnType::Float:
        case ColumnType::DateTime:
            return ToDouble(j, where);
        case ColumnType::Integer:
            if (!IsInteger(j)) {
                throw ProtocolError(where + ": esperado número inteiro, veio " + KindOf(j) + ".");
            }
            return ToInt64(j, where);
        case ColumnType::Boolean:
            if (!j.is_boolean()) {
                throw ProtocolError(where + ": esperado verdadeiro/falso, veio " + KindOf(j) + ".");
            }
            return j.get<bool>();
    }
    return std::monostate{};
}

json EncodeCell(const Cell& cell, const std::string& where) {
    return std::visit(
        [&](const auto& v) -> json {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
                return nullptr;
            } else if constexpr (std::is_same_v<T, double>) {
                return FiniteNumber(v, where);
            } else {
                return v;
            }
        },
        cell);
}

}  // namespace

void CheckTable(const Table& table) {
    std::set<std::string> names;
    for (const auto& column : table.columns) {
        if (column.name.empty()) {
            throw ProtocolError("tabela: coluna sem nome.");
        }
        if (column.size < 0) {
            throw ProtocolError("tabela: coluna " + column.name + " com tamanho negativo.");
        }
        if (!names.insert(column.name).second) {
            throw ProtocolError("tabela: coluna " + column.name + " repetida.");
        }
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        if (row.size() != table.columns.size()) {
            throw ProtocolError("tabela, linha " + std::to_string(r + 1) + ": " +
                                std::to_string(row.size()) + " células para " +
                                std::to_string(table.columns.size()) + " colunas.");
        }
        for (std::size_t c = 0; c < row.size(); ++c) {
            const auto& column = table.columns[c];
            if (!std::holds_alternative<std::monostate>(row[c]) && !CellFits(row[c], column.type)) {
                throw ProtocolError(CellPlace(r, column) + ": célula não é do tipo " +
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
            row.push_back(EncodeCell(table.rows[r][c], CellPlace(r, table.columns[c])));
        }
        rows.push_back(std::move(row));
    }
    return {{"columns", std::move(columns)}, {"rows", std::move(rows)}};
}

Table DecodeTable(const json& j) {
    if (!j.is_object()) {
        throw ProtocolError("tabela: esperado objeto, veio " + KindOf(j) + ".");
    }
    OnlyKeys(j, {"columns", "rows"}, "tabela");
    const json& columns = Required(j, "columns", "tabela");
    const json& rows = Required(j, "rows", "tabela");
    if (!columns.is_array()) {
        throw ProtocolError("tabela: \"columns\" deve ser uma lista.");
    }
    if (!rows.is_array()) {
        throw ProtocolError("tabela: \"rows\" deve ser uma lista.");
    }
    Table table;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const json& c = columns[i];
        const std::string where = "tabela, coluna " + std::to_string(i + 1);
        if (!c.is_object()) {
            throw ProtocolError(where + ": esperado objeto, veio " + KindOf(c) + ".");
        }
        OnlyKeys(c, {"name", "type", "size"}, where);
        Column column;
        column.name = ToText(Required(c, "name", where), where + ", nome");
        column.type =
            ColumnTypeFromName(ToText(Required(c, "type", where), where + ", tipo"), where);
        if (const auto size = c.find("size"); size != c.end()) {
            if (!IsInteger(*size) || ToInt64(*size, where) < 0 ||
                ToInt64(*size, where) > std::numeric_limits<int>::max()) {
                throw ProtocolError(where + ": tamanho deve ser um número inteiro não negativo.");
            }
            column.size = static_cast<int>(size->get<std::int64_t>());
        }
        table.columns.push_back(std::move(column));
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const json& row = rows[r];
        const std::string where = "tabela, linha " + std::to_string(r + 1);
        if (!row.is_array()) {
            throw ProtocolError(where + ": esperado lista, veio " + KindOf(row) + ".");
        }
        if (row.size() != table.columns.size()) {
            throw ProtocolError(where + ": " + std::to_string(row.size()) + " células para " +
                                std::to_string(table.columns.size()) + " colunas.");
        }
        std::vector<Cell> cells;
        cells.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            cells.push_back(DecodeCell(row[c], table.columns[c], CellPlace(r, table.columns[c])));
        }
        table.rows.push_back(std::move(cells));
    }
    CheckTable(table);
    return table;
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
                if (!IsValidDateSerial(v.serial)) {
                    throw ProtocolError("data fora do intervalo dos anos 100 a 9999.");
                }
                return {{"date", v.serial}};
            } else if constexpr (std::is_same_v<T, double>) {
                return FiniteNumber(v, "valor");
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

Value DecodeValue(const json& j) {
    switch (j.type()) {
        case json::value_t::null:
            return std::monostate{};
        case json::value_t::boolean:
            return j.get<bool>();
        case json::value_t::string:
            return j.get<std::string>();
        case json::value_t::number_integer:
        case json::value_t::number_unsigned:
            return ToInt64(j, "valor");
        case json::value_t::number_float:
            return FiniteNumber(j.get<double>(), "valor");
        case json::value_t::object:
            break;
        default:
            throw ProtocolError("valor: " + KindOf(j) + " não é um valor válido.");
    }
    if (j.size() != 1) {
        throw ProtocolError(
            "valor: objeto deve ter exatamente uma das chaves ref, date, table, failure.");
    }
    const auto first = j.begin();
    const std::string& key = first.key();
    const json& inner = first.value();
    if (key == "ref") {
        return TextRef{ToText(inner, "texto por referência")};
    }
    if (key == "date") {
        const double serial = ToDouble(inner, "data");
        if (!IsValidDateSerial(serial)) {
            throw ProtocolError("data fora do intervalo dos anos 100 a 9999.");
        }
        return Date{serial};
    }
    if (key == "table") {
        return DecodeTable(inner);
    }
    if (key == "failure") {
        return Failure{ToText(inner, "falha")};
    }
    throw ProtocolError("valor: chave desconhecida \"" + key + "\".");
}

}  // namespace proto
