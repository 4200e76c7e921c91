#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/column_store.h"
#include "ui/component.h"
#include "ui/event.h"
#include "ui/variant.h"

namespace ui {

class Table;

struct FieldDef {
    std::string name;
    FieldType type = FieldType::Text;
    int size = 0;       // text fields: the declared width in characters
    std::string label;  // empty: the field's name
    bool visible = true;
    std::string displayFormat;  // e.g. "#,##0.00" for float fields
};

// The columns and rows that a load brings (a data packet once decoded), row by row: the form
// for small loads. Large ones come as a ColumnStore, the form the table keeps.
struct Dataset {
    std::vector<DatasetColumn> columns;
    std::vector<std::vector<Variant>> rows;
};

// A field of a table, bound to one column. Reading it while the table is closed or has no
// current row gives an empty value and no error.
class Field final {
public:
    Field(Table& table, FieldDef def);

    const FieldDef& Def() const { return m_def; }
    const std::string& Name() const { return m_def.name; }
    std::string Label() const { return m_def.label.empty() ? m_def.name : m_def.label; }
    Table& Owner() const { return m_table; }

    Variant Value() const;
    bool IsNull() const;
    // The value as plain text: text as it is, numbers in their shortest decimal form,
    // date-times as dd/mm/yyyy, booleans as "True"/"False", null as "".
    std::string AsString() const;
    double AsFloat() const;

    // The text that controls show: the text event's when one is bound, else the value
    // formatted by the display format (floats) or AsString.
    std::string DisplayText() const;

    // (field, text by reference handed in empty, whether it is wanted for display).
    Event<Field&, std::string&, bool> OnGetText;

private:
    friend class Table;
    Table& m_table;
    FieldDef m_def;
    int m_column = -1;  // index into the loaded columns; -1 while unbound
};

enum class TableState { Inactive, Browse };

// An in-memory table. With declared fields, a load binds them to the packet's columns by
// name; without, it takes whatever columns the load brings.
class Table : public Component {
public:
    explicit Table(std::string name);

    Field& AddField(FieldDef def);  // declares a field (before any load)
    bool HasDeclaredFields() const { return m_declared; }
    const std::vector<std::unique_ptr<Field>>& Fields() const { return m_fields; }
    Field& FieldByName(const std::string& name) const;  // unknown name: std::logic_error
    Field* FindField(const std::string& name) const;

    // Replaces all rows, binds the fields, and leaves the table open on its first row. A
    // declared field without a column of that name, or with a column of an incompatible
    // type, is a std::runtime_error for the error display (a sentence for the user, then a
    // line naming the table, the column and the field), and the table keeps its earlier
    // content and state. Raises the state change (closing first when it was open, then open).
    void Load(Dataset data);
    // The same for rows already held column by column; they are taken over, not copied. A
    // row-by-row load whose cell is not of its column's kind is a std::runtime_error too.
    void Load(ColumnStore data);

    void Open();   // opens on the rows it holds (none before the first load)
    void Close();  // drops the rows
    bool Active() const { return m_state != TableState::Inactive; }
    TableState State() const { return m_state; }
    bool IsEmpty() const { return RecordCount() == 0; }
    int RecordCount() const;

    // Current row, 0-based; -1 when closed or empty.
    int RecNo() const { return m_current; }
    void First();
    void Next();
    void Prior();
    void Last();
    void MoveTo(int row);
    bool Eof() const;
    bool Bof() const;

    // The value of column `column` in row `row` of the loaded data.
    Variant CellValue(int row, int column) const;
    // The current row's value in the loaded column of that name, whether or not a field is
    // bound to it (a column a server may add); no value when the load brought none.
    Variant ColumnValue(const std::string& name) const;

    // Field reads during `read` see row `row` instead of the current one, without moving
    // the current row or raising any event: how a grid asks for the text of every row.
    void ReadRow(int row, const std::function<void()>& read);
    const std::vector<DatasetColumn>& Columns() const { return m_data.Columns(); }
    // ColumnStore::ForEachNumber over the loaded column of `field` (a field of this table).
    template <class Each>
    void ForEachNumber(const Field& field, Each&& each) const {
        if (Active() && field.m_column >= 0) {
            m_data.ForEachNumber(static_cast<std::size_t>(field.m_column), each);
        }
    }
    // Changes whenever the rows are replaced (a load, an open, a close): what was derived
    // from all the rows holds while it stays the same.
    std::uint64_t Generation() const { return m_generation; }
    // The memory the loaded cells take (ColumnStore::HeldBytes).
    std::size_t HeldBytes() const { return m_data.HeldBytes(); }

    Signal<> StateChanged;  // open, close, any change of state
    Signal<> RowMoved;      // the current row moved
    Signal<> DataChanged;   // the rows were replaced

private:
    void SetState(TableState state);
    void MoveCurrent(int row);

    bool m_declared = false;
    std::vector<std::unique_ptr<Field>> m_fields;
    ColumnStore m_data;
    TableState m_state = TableState::Inactive;
    int m_current = -1;
    std::uint64_t m_generation = 0;
    bool m_bof = true;
    bool m_eof = true;
};

}  // namespace ui
