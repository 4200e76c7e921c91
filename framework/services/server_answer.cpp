#include "framework/services/server_answer.h"

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>

#include "framework/services/services.h"

namespace {

[[noreturn]] void Reject(const std::string& text, bool showFailure) {
    if (showFailure) {
        MensErro(text, true);
    }
    throw std::runtime_error(text);
}

ui::FieldType ToFieldType(proto::ColumnType type) {
    switch (type) {
        case proto::ColumnType::String:
            return ui::FieldType::Text;
        case proto::ColumnType::Float:
            return ui::FieldType::Float;
        case proto::ColumnType::Integer:
            return ui::FieldType::Integer;
        case proto::ColumnType::DateTime:
            return ui::FieldType::DateTime;
        case proto::ColumnType::Boolean:
            return ui::FieldType::Boolean;
    }
    throw std::logic_error("tipo de coluna desconhecido");
}

// Whole numbers may arrive as either JSON kind; each column takes the one it declares.
// Nothing when the cell does not fit its column.
std::optional<ui::Variant> ToVariant(const proto::Cell& cell, proto::ColumnType type) {
    if (std::holds_alternative<std::monostate>(cell)) {
        return ui::Variant{};
    }
    const auto* real = std::get_if<double>(&cell);
    const auto* whole = std::get_if<std::int64_t>(&cell);
    switch (type) {
        case proto::ColumnType::String:
            if (const auto* text = std::get_if<std::string>(&cell)) {
                return ui::Variant{*text};
            }
            break;
        case proto::ColumnType::Float:
            if (real)
                return ui::Variant{*real};
            if (whole)
                return ui::Variant{static_cast<double>(*whole)};
            break;
        case proto::ColumnType::Integer:
            if (whole)
                return ui::Variant{*whole};
            if (real && std::trunc(*real) == *real && std::abs(*real) < 9.0e15) {
                return ui::Variant{static_cast<std::int64_t>(*real)};
            }
            break;
        case proto::ColumnType::DateTime:
            if (real)
                return ui::Variant{ui::DateTime{*real}};
            if (whole)
                return ui::Variant{ui::DateTime{static_cast<double>(*whole)}};
            break;
        case proto::ColumnType::Boolean:
            if (const auto* flag = std::get_if<bool>(&cell)) {
                return ui::Variant{*flag};
            }
            break;
    }
    return std::nullopt;
}

[[noreturn]] void RejectAnswer(const proto::Value& answer, bool showFailure) {
    if (const auto* failure = std::get_if<proto::Failure>(&answer)) {
        Reject(EmptyString(failure->text)
                   ? "O servidor de aplicação informou uma falha sem descrição."
                   : failure->text,
               showFailure);
    }
    Reject("Resposta inesperada do servidor de aplicação.", showFailure);
}

}  // namespace

proto::Table CheckResultServ(const proto::Value& answer, bool showFailure, int) {
    if (const auto* table = std::get_if<proto::Table>(&answer)) {
        return *table;
    }
    RejectAnswer(answer, showFailure);
}

TableAnswer CheckResultServ(TableAnswer&& answer, bool showFailure, int) {
    if (!std::holds_alternative<proto::Table>(answer.answer)) {
        RejectAnswer(answer.answer, showFailure);
    }
    return std::move(answer);
}

ui::ColumnStore ToDataset(TableAnswer&& answer) {
    return std::move(answer.rows);
}

void TableAnswerSink::Start(const std::vector<proto::Column>& columns, std::size_t rows) {
    std::vector<ui::DatasetColumn> out;
    out.reserve(columns.size());
    for (const proto::Column& column : columns) {
        out.push_back({column.name, ToFieldType(column.type), column.size});
    }
    m_rows = ui::ColumnStore(std::move(out));
    m_rows.Reserve(rows);
}

ui::Dataset ToDataset(const proto::Table& table) {
    ui::Dataset data;
    data.columns.reserve(table.columns.size());
    for (const proto::Column& column : table.columns) {
        data.columns.push_back({column.name, ToFieldType(column.type), column.size});
    }
    data.rows.reserve(table.rows.size());
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
        const auto& row = table.rows[r];
        if (row.size() != table.columns.size()) {
            throw std::runtime_error("Resposta do servidor de aplicação com linha " +
                                     std::to_string(r + 1) + " de " + std::to_string(row.size()) +
                                     " valores para " + std::to_string(table.columns.size()) +
                                     " colunas.");
        }
        std::vector<ui::Variant> values;
        values.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            auto value = ToVariant(row[c], table.columns[c].type);
            if (!value) {
                throw std::runtime_error(
                    "Resposta do servidor de aplicação com valor incompatível na coluna " +
                    table.columns[c].name + ", linha " + std::to_string(r + 1) + ".");
            }
            values.push_back(std::move(*value));
        }
        data.rows.push_back(std::move(values));
    }
    return data;
}
