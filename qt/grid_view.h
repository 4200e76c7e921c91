#pragma once

// Internal to the Qt layer: the table view of a ui::DataGrid, with the totals line frozen
// under the rows, range selection, copy, save as CSV and the row action.

#include <QString>
#include <QTableView>

#include <functional>
#include <vector>

namespace qtui::detail {

class GridFooter;

class GridView final : public QTableView {
public:
    // A command of the screen that the grid's menu offers too.
    struct Command {
        QString caption;
        QString shortcut;  // as shown beside the caption
        bool enabled = true;
        std::function<void()> run;
    };
    // What the user asks of the grid; the binding answers through the model.
    struct Actions {
        std::function<void()> copy;                 // Ctrl+C: the selected cells to the clipboard
        std::function<void()> save;                 // Ctrl+Shift+S: the whole grid to a CSV file
        std::function<void()> activate;             // Enter or a double-click on a row
        std::function<QString()> rowActionCaption;  // empty: no row action
        std::function<std::vector<Command>()> commands;
        std::function<void()> resized;  // the view changed size
    };

    // How thick the frame of the current cell is while the grid has the focus.
    static constexpr int kFocusMarkWidth = 2;

    explicit GridView(QWidget* parent);
    ~GridView() override;

    void SetActions(Actions actions) { m_actions = std::move(actions); }
    // One text per column, right-aligned where `right` says; no texts: no totals line.
    void SetTotals(std::vector<QString> texts, std::vector<bool> right);
    QWidget* Footer() const;
    // A text shown in the middle of the rows' area (an empty list says so); empty: none.
    void SetPlaceholder(const QString& text);
    QString Placeholder() const { return m_placeholder; }
    // The width a column needs to show `text` uncut in one of its cells, or in the totals
    // line, margins and grid line included.
    int CellWidth(const QString& text) const;
    int TotalWidth(const QString& text) const;
    // The width a column needs to show `text` uncut in its title.
    int TitleWidth(const QString& text) const;

    // The selection as the rows that have a selected cell and the columns that have one, in
    // the order the user sees them.
    std::vector<int> SelectedRows() const;
    std::vector<int> SelectedColumns() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event) const override;

private:
    void PlaceFooter();

    Actions m_actions;
    GridFooter* m_footer = nullptr;
    QString m_placeholder;
};

}  // namespace qtui::detail
