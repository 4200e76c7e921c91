#include "qt/grid_view.h"

#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFont>
#include <QHash>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "qt/grid_model.h"
#include "ui/grid_columns.h"

namespace qtui::detail {

namespace {

// Measures of column titles by font and text, kept for the process: every opening of a
// screen measures the same few titles, some of them many times over, and laying text out is
// most of what fitting them costs. GUI thread only.
struct TitleMeasures {
    using ByFontAndText = QHash<std::pair<QFont, QString>, int>;
    ByFontAndText widths;
    ByFontAndText heights;
};

TitleMeasures& KeptTitleMeasures() {
    static TitleMeasures kept;
    return kept;
}

template <class Measure>
int Measured(TitleMeasures::ByFontAndText TitleMeasures::*which, const QFont& font,
             const QString& text, const Measure& measure) {
    TitleMeasures& measures = KeptTitleMeasures();
    TitleMeasures::ByFontAndText& kept = measures.*which;
    const std::pair<QFont, QString> key{font, text};
    auto found = kept.constFind(key);
    if (found == kept.constEnd()) {
        // The fonts go before the application that made them.
        if (measures.widths.isEmpty() && measures.heights.isEmpty()) {
            qAddPostRoutine([] { KeptTitleMeasures() = {}; });
        }
        found = kept.insert(key, measure(text));
    }
    return *found;
}

}  // namespace

// The totals line: painted under the rows in the columns' current places, so it follows
// resizing, moving and horizontal scrolling of the columns without being a row of its own.
class GridFooter final : public QWidget {
public:
    GridFooter(QTableView& view) : QWidget(&view), m_view(view) {
        setObjectName(QStringLiteral("totals"));
        setAccessibleName(QStringLiteral("Totais"));
        QFont bold = font();
        bold.setBold(true);
        setFont(bold);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

    void SetTexts(std::vector<QString> texts, std::vector<bool> right) {
        m_texts = std::move(texts);
        m_right = std::move(right);
        QStringList joined;
        for (const QString& text : m_texts) {
            if (!text.isEmpty()) {
                joined << text;
            }
        }
        setAccessibleDescription(joined.join(QLatin1Char(' ')));
        update();
    }
    const std::vector<QString>& Texts() const { return m_texts; }
    int LineHeight() const { return fontMetrics().height() + 6; }
    // A text is drawn 3 pixels in from each side of its column.
    int Width(const QString& text) const {
        return fontMetrics().horizontalAdvance(text) + 2 * kInset + 1;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(0, 0, width(), 0);
        painter.setPen(palette().color(QPalette::ButtonText));
        const QHeaderView* header = m_view.horizontalHeader();
        const int offset = m_view.viewport()->x() - x();
        // The sums under their columns; the caption wherever it stays in view.
        std::vector<ui::ColumnSpan> shown;
        QString caption;
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (!header->isSectionHidden(column)) {
                shown.push_back(
                    {column, header->sectionViewportPosition(column), header->sectionSize(column)});
            }
        }
        for (std::size_t i = 0; i < m_texts.size(); ++i) {
            const bool sum = i < m_right.size() && m_right[i];
            if (!sum) {
                caption = caption.isEmpty() ? m_texts[i] : caption;
                continue;
            }
            const int column = static_cast<int>(i);
            if (header->isSectionHidden(column) || m_texts[i].isEmpty()) {
                continue;
            }
            // A sum whose column the view cuts shows as cut ("…"), never as its first digits.
            const int left = std::max(header->sectionViewportPosition(column), 0);
            const int right =
                std::min(header->sectionViewportPosition(column) + header->sectionSize(column),
                         m_view.viewport()->width());
            if (right > left) {
                Draw(painter, {offset + left, right - left}, m_texts[i], Qt::AlignRight);
            }
        }
        const std::optional<ui::ColumnSpan> place =
            ui::PlaceTotalsCaption(shown, m_right, m_view.viewport()->width(), Width(caption));
        if (!caption.isEmpty() && place) {
            Draw(painter, {offset + place->left, place->width}, caption, Qt::AlignLeft);
        }
    }

private:
    static constexpr int kInset = 3;

    void Draw(QPainter& painter, std::pair<int, int> span, const QString& text,
              Qt::Alignment align) {
        const QRect cell(span.first + kInset, 1, span.second - 2 * kInset, height() - 1);
        painter.drawText(cell, static_cast<int>(Qt::AlignVCenter | align),
                         fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
    }

    QTableView& m_view;
    std::vector<QString> m_texts;
    std::vector<bool> m_right;
};

// The column titles as the model shows them, on one line or two.
class GridHeader final : public QHeaderView {
public:
    explicit GridHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
        // A title's click selects its column, as the table's own header does.
        setSectionsClickable(true);
    }

protected:
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
        QHeaderView::initStyleOptionForIndex(option, logicalIndex);
        option->text = ShownTitle(logicalIndex);
    }
    QSize sectionSizeFromContents(int logicalIndex) const override {
        const QSize size = QHeaderView::sectionSizeFromContents(logicalIndex);
        const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, this);
        const int height = Measured(&TitleMeasures::heights, font(), ShownTitle(logicalIndex),
                                    [this](const QString& title) {
                                        return fontMetrics().size(0, title).height();
                                    }) +
                           2 * margin;
        return {size.width(), std::max(size.height(), height)};
    }

private:
    QString ShownTitle(int logicalIndex) const {
        return model() != nullptr
                   ? model()
                         ->headerData(logicalIndex, orientation(), GridModel::kShownTitleRole)
                         .toString()
                   : QString();
    }
};

// Where the keyboard is: the current cell framed while the grid has the focus, in the text
// colour, which stands out on a selected row as on any other.
class FocusMark final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem plain = option;
        plain.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, plain, index);
        if (option.state & QStyle::State_HasFocus) {
            painter->save();
            painter->setPen(QPen(option.palette.color(QPalette::Text), GridView::kFocusMarkWidth));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
            painter->restore();
        }
    }
};

GridView::GridView(QWidget* parent) : QTableView(parent), m_footer(new GridFooter(*this)) {
    setHorizontalHeader(new GridHeader(this));
    setItemDelegate(new FocusMark(this));
    m_footer->hide();
    const auto repaint = [this] { m_footer->update(); };
    connect(horizontalHeader(), &QHeaderView::sectionResized, m_footer, repaint);
    connect(horizontalHeader(), &QHeaderView::sectionMoved, m_footer, repaint);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, m_footer, repaint);
    horizontalHeader()->viewport()->installEventFilter(this);
    connect(this, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && m_actions.activate) {
            m_actions.activate();
        }
    });
}

GridView::~GridView() = default;

namespace {

// `text` on one line when it does not fit `width` (a cut cell or title), else nothing.
QString IfCut(const QWidget* over, const QString& text, int width) {
    // A title may come wrapped onto two lines.
    const QStringList lines = text.split(QLatin1Char('\n'));
    int widest = 0;
    for (const QString& line : lines) {
        widest = std::max(widest, over->fontMetrics().horizontalAdvance(line));
    }
    return !text.isEmpty() && widest + 8 > width ? lines.join(QLatin1Char(' ')) : QString();
}

bool ShowTip(const QHelpEvent* help, QWidget* over, const QString& tip, const QRect& area) {
    if (tip.isEmpty()) {
        QToolTip::hideText();
    } else {
        QToolTip::showText(help->globalPos(), tip, over, area);
    }
    return true;
}

}  // namespace

bool GridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (!index.isValid()) {
            QToolTip::hideText();
            return true;
        }
        // What the row's look says, then a cut cell's whole text.
        const QRect cell = visualRect(index);
        QStringList tip;
        for (const QString& part : {index.data(Qt::ToolTipRole).toString(),
                                    IfCut(viewport(), index.data().toString(), cell.width())}) {
            if (!part.isEmpty()) {
                tip.append(part);
            }
        }
        return ShowTip(help, viewport(), tip.join(QLatin1Char('\n')), cell);
    }
    return QTableView::viewportEvent(event);
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    QHeaderView* header = horizontalHeader();
    if (watched == header->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const int column = header->logicalIndexAt(help->pos());
        if (column < 0) {
            QToolTip::hideText();
            return true;
        }
        const QRect section(header->sectionViewportPosition(column), 0, header->sectionSize(column),
                            header->height());
        const QString title =
            model()->headerData(column, Qt::Horizontal, GridModel::kShownTitleRole).toString();
        return ShowTip(help, header->viewport(), IfCut(header->viewport(), title, section.width()),
                       section);
    }
    return QTableView::eventFilter(watched, event);
}

QWidget* GridView::Footer() const {
    return m_footer;
}

void GridView::SetPlaceholder(const QString& text) {
    if (text != m_placeholder) {
        m_placeholder = text;
        setAccessibleDescription(text);
        viewport()->update();
    }
}

void GridView::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    if (m_placeholder.isEmpty()) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    const QRect area = viewport()->rect().adjusted(8, 16, -8, -8);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_placeholder);
}

int GridView::CellWidth(const QString& text) const {
    // As the item delegate lays a cell's text out: the style's focus margin and one pixel on
    // each side, and the grid line.
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(text) + 2 * margin + (showGrid() ? 1 : 0) + 1;
}

int GridView::TotalWidth(const QString& text) const {
    return m_footer->Width(text);
}

int GridView::TitleWidth(const QString& text) const {
    const QHeaderView* header = horizontalHeader();
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    const int width = Measured(
        &TitleMeasures::widths, header->font(), text,
        [header](const QString& title) { return header->fontMetrics().horizontalAdvance(title); });
    return width + 2 * margin + 2;
}

void GridView::resizeEvent(QResizeEvent* event) {
    QTableView::resizeEvent(event);
    if (m_actions.resized) {
        m_actions.resized();
    }
}

void GridView::SetTotals(std::vector<QString> texts, std::vector<bool> right) {
    const bool shown = !texts.empty();
    m_footer->SetTexts(std::move(texts), std::move(right));
    if (shown != m_footer->isVisible()) {
        m_footer->setVisible(shown);
        updateGeometries();
    }
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    PlaceFooter();
}

void GridView::PlaceFooter() {
    // The base class sets the margins for the headers; the totals line takes the bottom one.
    QMargins margins = viewportMargins();
    const int bottom = m_footer->isVisibleTo(this) ? m_footer->LineHeight() : 0;
    if (margins.bottom() != bottom) {
        margins.setBottom(bottom);
        setViewportMargins(margins);
    }
    const QRect port = viewport()->geometry();
    m_footer->setGeometry(port.left(), port.bottom() + 1, port.width(), bottom);
}

QItemSelectionModel::SelectionFlags GridView::selectionCommand(const QModelIndex& index,
                                                               const QEvent* event) const {
    // A plain click or move selects the whole row, as before ranges existed; with Shift or
    // Ctrl, a drag or a title click the selection is of cells, ranges and columns.
    Qt::KeyboardModifiers modifiers;
    if (event != nullptr && event->type() == QEvent::KeyPress) {
        modifiers = static_cast<const QKeyEvent*>(event)->modifiers();
    } else if (event != nullptr && event->type() == QEvent::MouseButtonPress) {
        modifiers = static_cast<const QMouseEvent*>(event)->modifiers();
    } else {
        return QTableView::selectionCommand(index, event);
    }
    if (modifiers & (Qt::ShiftModifier | Qt::ControlModifier)) {
        return QTableView::selectionCommand(index, event);
    }
    return QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows;
}

std::vector<int> GridView::SelectedRows() const {
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        rows.insert(index.row());
    }
    return {rows.begin(), rows.end()};
}

std::vector<int> GridView::SelectedColumns() const {
    std::set<int> columns;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        columns.insert(index.column());
    }
    std::vector<int> ordered(columns.begin(), columns.end());
    const QHeaderView* header = horizontalHeader();
    std::sort(ordered.begin(), ordered.end(),
              [header](int a, int b) { return header->visualIndex(a) < header->visualIndex(b); });
    return ordered;
}

void GridView::keyPressEvent(QKeyEvent* event) {
    const Qt::KeyboardModifiers modifiers =
        event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const int key = event->key();
    if (event->matches(QKeySequence::Copy)) {
        if (m_actions.copy) {
            m_actions.copy();
        }
        return;
    }
    if (key == Qt::Key_S && modifiers == (Qt::ControlModifier | Qt::ShiftModifier)) {
        if (m_actions.save) {
            m_actions.save();
        }
        return;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        if (currentIndex().isValid() && m_actions.activate) {
            m_actions.activate();
        }
        return;
    }
    // As in a spreadsheet: Shift+Space takes the whole rows of the selection, Ctrl+Space the
    // whole columns.
    if (key == Qt::Key_Space &&
        (modifiers == Qt::ShiftModifier || modifiers == Qt::ControlModifier)) {
        const bool rows = modifiers == Qt::ShiftModifier;
        const std::vector<int> lines = rows ? SelectedRows() : SelectedColumns();
        for (int line : lines) {
            const QModelIndex first = rows ? model()->index(line, 0) : model()->index(0, line);
            const QModelIndex last = rows ? model()->index(line, model()->columnCount() - 1)
                                          : model()->index(model()->rowCount() - 1, line);
            selectionModel()->select(QItemSelection(first, last), QItemSelectionModel::Select);
        }
        return;
    }
    QTableView::keyPressEvent(event);
}

void GridView::contextMenuEvent(QContextMenuEvent* event) {
    QMenu menu(this);
    const QString caption = m_actions.rowActionCaption ? m_actions.rowActionCaption() : QString();
    if (!caption.isEmpty() && currentIndex().isValid()) {
        menu.addAction(caption + QStringLiteral("\tEnter"), this, [this] { m_actions.activate(); });
        menu.addSeparator();
    }
    QAction* copy =
        menu.addAction(QStringLiteral("Copiar\tCtrl+C"), this, [this] { m_actions.copy(); });
    copy->setEnabled(selectionModel()->hasSelection());
    menu.addAction(QStringLiteral("Selecionar tudo\tCtrl+A"), this, [this] { selectAll(); });
    menu.addSeparator();
    menu.addAction(QStringLiteral("Salvar como CSV...\tCtrl+Shift+S"), this,
                   [this] { m_actions.save(); });
    const std::vector<Command> commands =
        m_actions.commands ? m_actions.commands() : std::vector<Command>();
    for (const Command& command : commands) {
        QAction* action = menu.addAction(command.caption + QLatin1Char('\t') + command.shortcut,
                                         this, command.run);
        action->setEnabled(command.enabled);
    }
    menu.exec(event->globalPos());
}

}  // namespace qtui::detail
