#include "ui/table.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <utility>

#include "common/calendar.h"
#include "ui/format.h"

namespace ui {

namespace {

// Column names compare without regard to ASCII case: database drivers differ in the case
// they report unquoted names in.
bool SameName(const std::string& a, const std::string& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        const auto lower = [](char c) {
            return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

const char* TypeName(FieldType type) {
    switch (type) {
        case FieldType::Text:
            return "texto";
        case FieldType::Float:
            return "número";
        case FieldType::Integer:
            return "número inteiro";
        case FieldType::DateTime:
            return "data e hora";
        case FieldType::Boolean:
            return "sim/não";
    }
    return "?";
}

// What the user is told when a load is refused, with the technical detail on its own line.
std::runtime_error LoadRefused(const std::string& table, const std::string& detail) {
    return std::runtime_error("Os dados recebidos não puderam ser carregados na lista.\nLista " +
                              table + ": " + detail);
}

bool Compatible(FieldType field, FieldType column) {
    return field == column || (field == FieldType::Float && column == FieldType::Integer);
}

// One cell of a row-by-row load into the store: null, or a value of the column's kind (a
// whole number may stand in a float column).
bool Append(ColumnStore& store, std::size_t column, const Variant& value) {
    if (IsNull(value)) {
        store.AppendNull(column);
        return true;
    }
    switch (store.Columns()[column].type) {
        case FieldType::Text:
            if (const auto* text = std::get_if<std::string>(&value)) {
                store.AppendText(column, *text);
                return true;
            }
            return false;
        case FieldType::Float:
            if (const auto* real = std::get_if<double>(&value)) {
                store.AppendReal(column, *real);
                return true;
            }
            if (const auto* whole = std::get_if<std::int64_t>(&value)) {
                store.AppendReal(column, static_cast<double>(*whole));
                return true;
            }
            return false;
        case FieldType::DateTime:
            if (const auto* date = std::get_if<DateTime>(&value)) {
                store.AppendReal(column, date->serial);
                return true;
            }
            return false;
        case FieldType::Integer:
            if (const auto* whole = std::get_if<std::int64_t>(&value)) {
                store.AppendInteger(column, *whole);
                return true;
            }
            return false;
        case FieldType::Boolean:
            if (const auto* flag = std::get_if<bool>(&value)) {
                store.AppendBoolean(column, *flag);
                return true;
            }
            return false;
    }
    return false;
}

std::string Shortest(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

}  // namespace

Field::Field(Table& table, FieldDef def) : m_table(table), m_def(std::move(def)) {}

Variant Field::Value() const {
    const int row = m_table.RecNo();
    if (!m_table.Active() || row < 0 || m_column < 0) {
        return {};
    }
    Variant v = m_table.CellValue(row, m_column);
    if (m_def.type == FieldType::Float) {
        if (const auto* i = std::get_if<std::int64_t>(&v)) {
            return static_cast<double>(*i);
        }
    }
    return v;
}

bool Field::IsNull() const {
    return ui::IsNull(Value());
}

std::string Field::AsString() const {
    const Variant v = Value();
    if (const auto* s = std::get_if<std::string>(&v)) {
        return *s;
    }
    if (const auto* d = std::get_if<double>(&v)) {
        return Shortest(*d);
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return std::to_string(*i);
    }
    if (const auto* dt = std::get_if<DateTime>(&v)) {
        const std::optional<common::Date> day = common::Date::FromSerial(dt->serial);
        return day ? day->ToText() : std::string();
    }
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b ? "True" : "False";
    }
    return {};
}

double Field::AsFloat() const {
    const Variant v = Value();
    if (const auto* d = std::get_if<double>(&v)) {
        return *d;
    }
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
        return static_cast<double>(*i);
    }
    if (const auto* dt = std::get_if<DateTime>(&v)) {
        return dt->serial;
    }
    if (const auto* b = std::get_if<bool>(&v)) {
        return *b ? 1.0 : 0.0;
    }
    if (const auto* s = std::get_if<std::string>(&v)) {
        double out = 0;
        const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), out);
        if (ec != std::errc() || end != s->data() + s->size()) {
            throw std::runtime_error("O valor \"" + *s + "\" do campo " + Name() +
                                     " não é um número.");
        }
        return out;
    }
    return 0;
}

std::string Field::DisplayText() const {
    if (OnGetText.IsBound()) {
        std::string text;
        OnGetText.Fire(const_cast<Field&>(*this), text, true);
        return text;
    }
    if (m_def.type == FieldType::Float && !m_def.displayFormat.empty() && !IsNull()) {
        return FormatNumber(AsFloat(), m_def.displayFormat);
    }
    return AsString();
}

Table::Table(std::string name) : Component(std::move(name)) {}

Field& Table::AddField(FieldDef def) {
    if (Active()) {
        throw std::logic_error("Lista " + Name() +
                               ": os campos são declarados com a lista fechada.");
    }
    if (FindField(def.name) != nullptr) {
        throw std::logic_error("Lista " + Name() + ": o campo " + def.name + " já existe.");
    }
    if (!m_declared) {
        m_fields.clear();
        m_declared = true;
    }
    m_fields.push_back(std::make_unique<Field>(*this, std::move(def)));
    return *m_fields.back();
}

Field& Table::FieldByName(const std::string& name) const {
    if (Field* f = FindField(name)) {
        return *f;
    }
    throw std::logic_error("Lista " + Name() + ": não há campo " + name + ".");
}

Field* Table::FindField(const std::string& name) const {
    for (const auto& f : m_fields) {
        if (SameName(f->Name(), name)) {
            return f.get();
        }
    }
    return nullptr;
}

void Table::Load(Dataset data) {
    ColumnStore store(data.columns);
    store.Reserve(data.rows.size());
    for (std::size_t r = 0; r < data.rows.size(); ++r) {
        if (data.rows[r].size() != data.columns.size()) {
            throw LoadRefused(Name(), "a linha " + std::to_string(r + 1) + " tem " +
                                          std::to_string(data.rows[r].size()) + " valores para " +
                                          std::to_string(data.columns.size()) + " colunas.");
        }
        for (std::size_t c = 0; c < data.columns.size(); ++c) {
            if (!Append(store, c, data.rows[r][c])) {
                throw LoadRefused(Name(), "a linha " + std::to_string(r + 1) + " traz na coluna " +
                                              data.columns[c].name + " um valor que não é " +
                                              TypeName(data.columns[c].type) + ".");
            }
        }
        store.EndRow();
    }
    Load(std::move(store));
}

void Table::Load(ColumnStore data) {
    std::vector<int> binding;
    const std::vector<DatasetColumn>& columns = data.Columns();
    if (m_declared) {
        for (const auto& field : m_fields) {
            const auto column = std::find_if(
                columns.begin(), columns.end(),
                [&](const DatasetColumn& c) { return SameName(c.name, field->Name()); });
            if (column == columns.end()) {
                throw LoadRefused(Name(), "os dados não têm a coluna " + field->Name() + ".");
            }
            if (!Compatible(field->Def().type, column->type)) {
                throw LoadRefused(Name(), "a coluna " + column->name + " traz " +
                                              TypeName(column->type) + ", o campo " +
                                              field->Name() + " espera " +
                                              TypeName(field->Def().type) + ".");
            }
            binding.push_back(static_cast<int>(column - columns.begin()));
        }
    }
    if (Active()) {
        Close();
    }
    m_data = std::move(data);
    if (m_declared) {
        for (std::size_t i = 0; i < m_fields.size(); ++i) {
            m_fields[i]->m_column = binding[i];
        }
    } else {
        m_fields.clear();
        for (std::size_t c = 0; c < m_data.Columns().size(); ++c) {
            const DatasetColumn& column = m_data.Columns()[c];
            auto field = std::make_unique<Field>(
                *this, FieldDef{column.name, column.type, column.size, {}, true, {}});
            field->m_column = static_cast<int>(c);
            m_fields.push_back(std::move(field));
        }
    }
    Open();
}

void Table::Open() {
    if (Active()) {
        return;
    }
    m_current = m_data.RowCount() == 0 ? -1 : 0;
    m_bof = true;
    m_eof = m_data.RowCount() == 0;
    ++m_generation;
    SetState(TableState::Browse);
    DataChanged.Emit();
}

void Table::Close() {
    if (!Active()) {
        return;
    }
    m_data.ClearRows();
    ++m_generation;
    m_current = -1;
    m_bof = true;
    m_eof = true;
    SetState(TableState::Inactive);
    DataChanged.Emit();
}

int Table::RecordCount() const {
    return Active() ? static_cast<int>(m_data.RowCount()) : 0;
}

void Table::First() {
    if (!Active()) {
        return;
    }
    MoveCurrent(IsEmpty() ? -1 : 0);
    m_bof = true;
    m_eof = IsEmpty();
}

void Table::Last() {
    if (!Active()) {
        return;
    }
    MoveCurrent(RecordCount() - 1);
    m_eof = true;
    m_bof = IsEmpty();
}

void Table::Next() {
    if (!Active()) {
        return;
    }
    if (m_current + 1 < RecordCount()) {
        MoveCurrent(m_current + 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_eof = true;
    }
}

void Table::Prior() {
    if (!Active()) {
        return;
    }
    if (m_current > 0) {
        MoveCurrent(m_current - 1);
        m_bof = false;
        m_eof = false;
    } else {
        m_bof = true;
    }
}

void Table::MoveTo(int row) {
    if (!Active() || row < 0 || row >= RecordCount()) {
        throw std::out_of_range("Lista " + Name() + ": não há linha " + std::to_string(row) + ".");
    }
    MoveCurrent(row);
    m_bof = false;
    m_eof = false;
}

bool Table::Eof() const {
    return !Active() || m_eof;
}

bool Table::Bof() const {
    return !Active() || m_bof;
}

Variant Table::CellValue(int row, int column) const {
    if (row < 0 || column < 0) {
        return {};
    }
    return m_data.Value(static_cast<std::size_t>(row), static_cast<std::size_t>(column));
}

void Table::ReadRow(int row, const std::function<void()>& read) {
    struct Restore {
        int& current;
        int saved;
        ~Restore() { current = saved; }
    } restore{m_current, m_current};
    m_current = (row >= 0 && row < RecordCount()) ? row : -1;
    read();
}

void Table::SetState(TableState state) {
    if (m_state == state) {
        return;
    }
    m_state = state;
    StateChanged.Emit();
}

void Table::MoveCurrent(int row) {
    if (row == m_current) {
        return;
    }
    m_current = row;
    RowMoved.Emit();
}

}  // namespace ui
