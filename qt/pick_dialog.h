#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace ui {
class Field;
class Table;
}  // namespace ui

namespace qtui {

// The search list: the rows of a table with the given fields as columns, a filter box that
// keeps the rows holding its text in any column, Enter (or a double click) to pick the
// current row, Escape to cancel. The texts are read once, when the dialog is built.
class PickRowDialog final : public QDialog {
    Q_OBJECT

public:
    PickRowDialog(const std::string& title, ui::Table& table, const std::vector<ui::Field*>& fields,
                  QWidget* parent = nullptr);

    // The picked row of the table, once the dialog was accepted.
    std::optional<int> PickedRow() const { return m_picked; }

    QLineEdit* FilterBox() const { return m_filter; }
    QTableView* List() const { return m_list; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Pick();

    QStandardItemModel* m_rows;
    QSortFilterProxyModel* m_shown;
    QLineEdit* m_filter;
    QTableView* m_list;
    std::optional<int> m_picked;
};

}  // namespace qtui
