#pragma once

// Internal to the Qt layer: the rows of a ui::DataGrid as a Qt table model.

#include <QAbstractTableModel>
#include <QString>

#include <vector>

namespace ui {
class DataGrid;
}

namespace qtui::detail {

// Reads the grid's cell texts and titles on demand; holds nothing but the row and column
// counts that the view last saw, so the model's reloads arrive as row inserts and removals
// and the user's column widths and order survive them.
class GridModel final : public QAbstractTableModel {
    Q_OBJECT

public:
    explicit GridModel(const ui::DataGrid& grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The table was loaded, opened, closed or moved: rows and texts anew.
    void RefreshRows();
    // The grid got other columns or another source.
    void RefreshColumns();
    // The titles as the header paints them (wrapped onto two lines, say) under the role
    // kShownTitleRole; the display role keeps the grid's own, which is what is read out.
    static constexpr int kShownTitleRole = Qt::UserRole + 1;
    void SetTitles(std::vector<QString> titles);

private:
    void ReadAlignments();

    const ui::DataGrid& m_grid;
    int m_rows = 0;
    int m_columns = 0;
    std::vector<Qt::Alignment> m_alignments;
    std::vector<QString> m_titles;
};

}  // namespace qtui::detail
