/*
 * Shows a table's rows in a searchable modal list and hands back the number of the row picked. The
 * constructor copies the display texts into an item model; a proxy model over it applies the
 * filter text, and the view shows the proxy. Because each cell also carries its table row number,
 * Pick can turn the view's current index back into a table row whatever the filter hides. The
 * focus can stay in the filter box, since eventFilter sends the navigation keys on to the list.
 */
#include "qt/pick_dialog.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include "qt/model_read.h"
#include "ui/table.h"

namespace qtui {

namespace {
// Item role for the table row number. A position in the view can't stand in for it: once the
// filter hides rows, table row 7 may be shown as row 0.
constexpr int kRowRole = Qt::UserRole + 1;
}

PickRowDialog::PickRowDialog(const std::string& title, ui::Table& table,
                             const std::vector<ui::Field*>& fields, QWidget* parent)
    : QDialog(parent),
      m_rows(new QStandardItemModel(this)),
      m_shown(new QSortFilterProxyModel(this)),
      m_filter(new QLineEdit(this)),
      m_list(new QTableView(this)) {
    setWindowTitle(QString::fromStdString(title));
    setObjectName(QStringLiteral("pickRow"));
    m_filter->setObjectName(QStringLiteral("filter"));
    m_filter->setAccessibleName(QStringLiteral("Filtro"));
    m_list->setObjectName(QStringLiteral("rows"));
    m_list->setAccessibleName(windowTitle());

    QStringList titles;
    for (const ui::Field* field : fields) {
        titles << QString::fromStdString(field->Label());
    }
    m_rows->setHorizontalHeaderLabels(titles);
    for (int row = 0; row < table.RecordCount(); ++row) {
        QList<QStandardItem*> cells;
        table.ReadRow(row, [&] {
            for (const ui::Field* field : fields) {
                auto* cell =
                    new QStandardItem(detail::ReadForQt([field] { return field->DisplayText(); }));
                // Stored in every column, as the current index may lie in whichever cell was
                // clicked and Pick reads the role from that cell.
                cell->setData(row, kRowRole);
                cell->setEditable(false);
                cells << cell;
            }
        });
        m_rows->appendRow(cells);
    }

    m_shown->setSourceModel(m_rows);
    // Column -1 makes the proxy test all columns; its default of 0 would search the first field
    // only.
    m_shown->setFilterKeyColumn(-1);
    m_shown->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_list->setModel(m_shown);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->verticalHeader()->hide();
    m_list->verticalHeader()->setDefaultSectionSize(m_list->fontMetrics().height() + 6);
    m_list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_list->horizontalHeader()->setStretchLastSection(true);
    m_list->resizeColumnsToContents();

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_filter);
    layout->addWidget(m_list);

    const auto selectFirst = [this] {
        // Acts only when no row is current, so a choice that survives the filter is kept. It
        // matters after a text that matched nothing: when rows come back, Enter has a row to pick
        // again.
        if (m_shown->rowCount() > 0 && !m_list->currentIndex().isValid()) {
            m_list->setCurrentIndex(m_shown->index(0, 0));
        }
    };
    connect(m_filter, &QLineEdit::textChanged, this, [this, selectFirst](const QString& text) {
        m_shown->setFilterFixedString(text);
        selectFirst();
    });
    connect(m_filter, &QLineEdit::returnPressed, this, &PickRowDialog::Pick);
    connect(m_list, &QAbstractItemView::activated, this, &PickRowDialog::Pick);
    m_filter->installEventFilter(this);

    // The inner max keeps the upper bound at 0 for an empty table, since std::clamp needs low <=
    // high. With 3 records a RecNo of 5 becomes 2. No filter is set yet, so the proxy row equals
    // the table row.
    const int current = std::clamp(table.RecNo(), 0, std::max(0, table.RecordCount() - 1));
    if (table.RecordCount() > 0) {
        m_list->setCurrentIndex(m_shown->index(current, 0));
    }
    int width = 40;
    for (int column = 0; column < m_rows->columnCount(); ++column) {
        width += m_list->columnWidth(column);
    }
    const QRect screen = QApplication::primaryScreen()
                             ? QApplication::primaryScreen()->availableGeometry()
                             : QRect(0, 0, 1024, 768);
    resize(std::clamp(width, 320, screen.width() * 3 / 4), std::min(420, screen.height() * 3 / 4));
    m_filter->setFocus();
}

void PickRowDialog::Pick() {
    const QModelIndex current = m_list->currentIndex();
    // Nothing is current when the table is empty or the filter matches no row; Enter then leaves
    // the dialog open.
    if (!current.isValid()) {
        return;
    }
    // Set before accept(), so that PickedRow() has its value by the time exec() returns.
    m_picked = m_shown->data(current, kRowRole).toInt();
    accept();
}

bool PickRowDialog::eventFilter(QObject* watched, QEvent* event) {
    // The arrow and page keys typed in the filter box move through the list.
    if (watched == m_filter && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_PageUp ||
            key == Qt::Key_PageDown) {
            QApplication::sendEvent(m_list, event);
            // Returning true keeps the filter box from handling the same key as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace qtui
