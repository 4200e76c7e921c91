#pragma once

#include <string>

#include "ui/component.h"
#include "ui/event.h"

namespace ui {

class Table;
class Field;

// Connects data-aware controls to a table. OnStateChange runs at every state change of the
// table (open, close, other) and not when the current row moves; row moves and data changes
// are reported separately through RecordChanged for the controls that follow the current row.
class DataSource final : public Component {
public:
    DataSource(std::string name, Table* table = nullptr);
    ~DataSource() override;
    Table* DataSet() const { return m_table; }
    void SetDataSet(Table* table);

    Event<Component&> OnStateChange;
    Signal<> StateChanged;   // after OnStateChange, for controls
    Signal<> RecordChanged;  // the current row moved or the rows were replaced

    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const AnyHandler& handler) override;

private:
    void Attach();
    void Detach();

    Table* m_table = nullptr;
    int m_stateId = 0;
    int m_rowId = 0;
    int m_dataId = 0;
};

}  // namespace ui
