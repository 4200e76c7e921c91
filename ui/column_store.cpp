#include "ui/column_store.h"

#include <limits>
#include <stdexcept>

namespace ui {

ColumnStore::ColumnStore(std::vector<DatasetColumn> columns) : m_columns(std::move(columns)) {
    m_cells.resize(m_columns.size());
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        m_cells[c].type = m_columns[c].type;
    }
}

void ColumnStore::Reserve(std::size_t rows) {
    for (Cells& cells : m_cells) {
        cells.nulls.reserve(rows);
        switch (cells.type) {
            case FieldType::Text:
                cells.starts.reserve(rows);
                cells.ends.reserve(rows);
                break;
            case FieldType::Float:
            case FieldType::DateTime:
                cells.reals.reserve(rows);
                break;
            case FieldType::Integer:
                cells.integers.reserve(rows);
                break;
            case FieldType::Boolean:
                cells.flags.reserve(rows);
                break;
        }
    }
}

ColumnStore::Cells& ColumnStore::Slot(std::size_t column, bool null) {
    Cells& cells = m_cells.at(column);
    cells.nulls.push_back(null);
    return cells;
}

void ColumnStore::AppendNull(std::size_t column) {
    Cells& cells = Slot(column, true);
    switch (cells.type) {
        case FieldType::Text:
            cells.starts.push_back(0);
            cells.ends.push_back(0);
            break;
        case FieldType::Float:
        case FieldType::DateTime:
            cells.reals.push_back(0);
            break;
        case FieldType::Integer:
            cells.integers.push_back(0);
            break;
        case FieldType::Boolean:
            cells.flags.push_back(false);
            break;
    }
}

void ColumnStore::AppendText(std::size_t column, std::string_view text) {
    Cells& cells = Slot(column, false);
    if (cells.type != FieldType::Text) {
        throw std::logic_error("column " + m_columns[column].name + " holds no texts");
    }
    if (!cells.ends.empty()) {
        const std::string_view above(cells.arena.data() + cells.starts.back(),
                                     cells.ends.back() - cells.starts.back());
        if (above == text) {
            cells.starts.push_back(cells.starts.back());
            cells.ends.push_back(cells.ends.back());
            return;
        }
    }
    if (cells.arena.size() + text.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("column " + m_columns[column].name + " holds too much text");
    }
    cells.starts.push_back(static_cast<std::uint32_t>(cells.arena.size()));
    cells.arena.append(text);
    cells.ends.push_back(static_cast<std::uint32_t>(cells.arena.size()));
}

void ColumnStore::AppendReal(std::size_t column, double value) {
    Cells& cells = Slot(column, false);
    if (cells.type != FieldType::Float && cells.type != FieldType::DateTime) {
        throw std::logic_error("column " + m_columns[column].name + " holds no numbers");
    }
    cells.reals.push_back(value);
}

void ColumnStore::AppendInteger(std::size_t column, std::int64_t value) {
    Cells& cells = Slot(column, false);
    if (cells.type != FieldType::Integer) {
        throw std::logic_error("column " + m_columns[column].name + " holds no integers");
    }
    cells.integers.push_back(value);
}

void ColumnStore::AppendBoolean(std::size_t column, bool value) {
    Cells& cells = Slot(column, false);
    if (cells.type != FieldType::Boolean) {
        throw std::logic_error("column " + m_columns[column].name + " holds no truth values");
    }
    cells.flags.push_back(value);
}

Variant ColumnStore::Value(std::size_t row, std::size_t column) const {
    if (column >= m_cells.size() || row >= m_rows) {
        return {};
    }
    const Cells& cells = m_cells[column];
    if (cells.nulls[row]) {
        return {};
    }
    switch (cells.type) {
        case FieldType::Text:
            return std::string(cells.arena, cells.starts[row], cells.ends[row] - cells.starts[row]);
        case FieldType::Float:
            return cells.reals[row];
        case FieldType::DateTime:
            return DateTime{cells.reals[row]};
        case FieldType::Integer:
            return cells.integers[row];
        case FieldType::Boolean:
            return static_cast<bool>(cells.flags[row]);
    }
    return {};
}

void ColumnStore::ClearRows() {
    *this = ColumnStore(std::move(m_columns));
}

std::size_t ColumnStore::HeldBytes() const {
    std::size_t bytes = 0;
    for (const Cells& cells : m_cells) {
        bytes += cells.nulls.capacity() / 8 + cells.flags.capacity() / 8 +
                 cells.reals.capacity() * sizeof(double) +
                 cells.integers.capacity() * sizeof(std::int64_t) + cells.arena.capacity() +
                 (cells.starts.capacity() + cells.ends.capacity()) * sizeof(std::uint32_t);
    }
    return bytes;
}

}  // namespace ui
