#include "qt/grid_model.h"

#include "qt/model_read.h"
#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/table.h"

namespace qtui::detail {

GridModel::GridModel(const ui::DataGrid& grid, QObject* parent)
    : QAbstractTableModel(parent), m_grid(grid) {
    m_columns = static_cast<int>(m_grid.Columns().size());
    m_rows = m_grid.RowCount();
    ReadAlignments();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_columns;
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_rows || index.column() >= m_columns) {
        return {};
    }
    if (role == Qt::DisplayRole) {
        return ReadForQt([&] { return m_grid.CellText(index.row(), index.column()); });
    }
    if (role == Qt::TextAlignmentRole) {
        const auto column = static_cast<size_t>(index.column());
        const Qt::Alignment alignment =
            column < m_alignments.size() ? m_alignments[column] : Qt::AlignVCenter | Qt::AlignLeft;
        return static_cast<int>(alignment);
    }
    return {};
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole && role != kShownTitleRole) {
        return {};
    }
    if (orientation == Qt::Vertical) {
        return section + 1;
    }
    if (section < 0 || section >= m_columns) {
        return {};
    }
    if (role == kShownTitleRole && static_cast<std::size_t>(section) < m_titles.size()) {
        return m_titles[static_cast<std::size_t>(section)];
    }
    return ReadForQt([&] { return m_grid.ColumnTitle(section); });
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void GridModel::RefreshRows() {
    const int rows = m_grid.RowCount();
    if (rows < m_rows) {
        beginRemoveRows({}, rows, m_rows - 1);
        m_rows = rows;
        endRemoveRows();
    } else if (rows > m_rows) {
        beginInsertRows({}, m_rows, rows - 1);
        m_rows = rows;
        endInsertRows();
    }
    // Fields bind to their columns at each load, so their types may only be known now.
    ReadAlignments();
    if (m_rows > 0 && m_columns > 0) {
        emit dataChanged(index(0, 0), index(m_rows - 1, m_columns - 1));
    }
}

void GridModel::SetTitles(std::vector<QString> titles) {
    if (titles != m_titles) {
        m_titles = std::move(titles);
        if (m_columns > 0) {
            emit headerDataChanged(Qt::Horizontal, 0, m_columns - 1);
        }
    }
}

void GridModel::RefreshColumns() {
    m_titles.clear();
    beginResetModel();
    m_columns = static_cast<int>(m_grid.Columns().size());
    m_rows = m_grid.RowCount();
    ReadAlignments();
    endResetModel();
}

void GridModel::ReadAlignments() {
    const ui::Table* table = m_grid.Source() ? m_grid.Source()->DataSet() : nullptr;
    m_alignments.clear();
    for (const ui::GridColumn& column : m_grid.Columns()) {
        const ui::Field* field = table ? table->FindField(column.fieldName) : nullptr;
        const bool numeric = field && (field->Def().type == ui::FieldType::Float ||
                                       field->Def().type == ui::FieldType::Integer);
        m_alignments.push_back(Qt::AlignVCenter | (numeric ? Qt::AlignRight : Qt::AlignLeft));
    }
}

}  // namespace qtui::detail
