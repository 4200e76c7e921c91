#include "ui/datasource.h"

#include <utility>

#include "ui/table.h"

namespace ui {

DataSource::DataSource(std::string name, Table* table) : Component(std::move(name)) {
    SetDataSet(table);
}

DataSource::~DataSource() {
    Detach();
}

void DataSource::SetDataSet(Table* table) {
    if (table == m_table) {
        return;
    }
    Detach();
    m_table = table;
    Attach();
    RecordChanged.Emit();
}

void DataSource::BindEvent(const std::string& eventName, const std::string& handlerName,
                           const AnyHandler& handler) {
    if (eventName == "OnStateChange") {
        BindNamed(OnStateChange, handler, handlerName, eventName + " of " + Name());
    } else {
        Component::BindEvent(eventName, handlerName, handler);
    }
}

void DataSource::Attach() {
    if (m_table == nullptr) {
        return;
    }
    m_stateId = m_table->StateChanged.Connect([this] {
        OnStateChange.Fire(*this);
        StateChanged.Emit();
    });
    m_rowId = m_table->RowMoved.Connect([this] { RecordChanged.Emit(); });
    m_dataId = m_table->DataChanged.Connect([this] { RecordChanged.Emit(); });
}

void DataSource::Detach() {
    if (m_table == nullptr) {
        return;
    }
    m_table->StateChanged.Disconnect(m_stateId);
    m_table->RowMoved.Disconnect(m_rowId);
    m_table->DataChanged.Disconnect(m_dataId);
}

}  // namespace ui
