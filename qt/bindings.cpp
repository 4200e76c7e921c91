#include "qt/bindings.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSaveFile>
#include <QScopedValueRollback>
#include <QSettings>
#include <QTableView>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <utility>

#include "qt/convert.h"
#include "qt/form_widget.h"
#include "qt/glyph.h"
#include "qt/grid_model.h"
#include "qt/grid_view.h"
#include "qt/save_dialog.h"
#include "ui/application.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/grid_columns.h"
#include "ui/grid_text.h"
#include "ui/table.h"

namespace qtui::detail {

namespace {

QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

const ui::Label* LabelNaming(const ui::Control& container, const ui::Control& control) {
    for (const auto& child : container.Children()) {
        const auto* label = dynamic_cast<const ui::Label*>(child.get());
        if (label && label->FocusControl() == &control) {
            return label;
        }
        if (const ui::Label* found = LabelNaming(*child, control)) {
            return found;
        }
    }
    return nullptr;
}

// What assistive technology reads for the control: its hint, else the caption of the label
// that names it, else the name its definition gives. Empty leaves Qt's own (a label's text).
QString AccessibleNameOf(const ui::Control& control) {
    if (!control.Hint().empty()) {
        return Text(control.Hint());
    }
    if (const ui::Form* form = control.OwnerForm()) {
        if (const ui::Label* label = LabelNaming(*form, control);
            label && !label->Caption().empty()) {
            return Text(label->Caption());
        }
    }
    return Text(control.AccessibleName());
}

void ApplyAccessibleName(QWidget& widget, const ui::Control& control) {
    const QString name = AccessibleNameOf(control);
    if (widget.accessibleName() != name) {
        widget.setAccessibleName(name);
    }
}

}  // namespace

void Links::Clear() {
    const auto undo = std::move(m_undo);
    m_undo.clear();
    for (const auto& disconnect : undo) {
        disconnect();
    }
}

ControlBinding::ControlBinding(FormWidget& owner, ui::Control& control, QWidget* widget)
    : m_owner(owner), m_control(control), m_widget(widget), m_context(std::make_unique<QObject>()) {
    widget->setObjectName(QString::fromStdString(control.Name()));
}

ControlBinding::~ControlBinding() = default;

void ControlBinding::Update(ui::Property property) {
    const FormWidget::SyncGuard guard(m_owner);
    if (m_widget) {
        Apply(property);
    }
}

void ControlBinding::UpdateAll() {
    using P = ui::Property;
    for (const P p : {P::Geometry, P::Enabled, P::Visible, P::Text, P::Caption, P::Font, P::Hint,
                      P::Glyph, P::ReadOnly, P::Data}) {
        Update(p);
    }
}

void ControlBinding::Apply(ui::Property property) {
    QWidget* widget = m_widget;
    switch (property) {
        case ui::Property::Geometry:
            widget->setGeometry(ToQRect(m_control.Bounds()));
            break;
        case ui::Property::Enabled:
            widget->setEnabled(m_control.Enabled());
            break;
        case ui::Property::Visible:
            widget->setVisible(m_control.Visible());
            break;
        case ui::Property::Hint:
            widget->setToolTip(QString::fromStdString(m_control.Hint()));
            ApplyAccessibleName(*widget, m_control);
            break;
        case ui::Property::Font:
        case ui::Property::Color:
            ApplyLook(*widget, m_control);
            break;
        default:
            break;
    }
}

void ApplyLook(QWidget& widget, const ui::Control& control) {
    const ui::Font& font = control.GetFont();
    const QWidget* parent = widget.parentWidget();
    // An empty QFont lets the widget inherit its parent's.
    widget.setFont(font != ui::Font{}
                       ? ToQFont(font, parent ? parent->font() : QApplication::font())
                       : QFont());

    const ui::Color& background = control.GetColor();
    const ui::Color& text = control.FontColor();
    const bool ownBackground = !IsDefaultBackground(background);
    const bool ownText = text != ui::Color::Of(ui::Color::System::WindowText);
    if (widget.backgroundRole() == QPalette::Window) {
        widget.setAutoFillBackground(ownBackground);
    }
    if (!ownBackground && !ownText) {
        widget.setPalette(QPalette());
        return;
    }
    QPalette palette = QApplication::palette(&widget);
    if (ownBackground) {
        const QColor color = ToQColor(background, palette);
        for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            palette.setColor(group, widget.backgroundRole(), color);
        }
    }
    if (ownText) {
        // Disabled controls keep the desktop's greyed text.
        const QColor color = ToQColor(text, palette);
        for (const auto group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, widget.foregroundRole(), color);
        }
    }
    widget.setPalette(palette);
}

namespace {

// A panel: its bevels as the frame and its caption centred inside.
class PanelFrame final : public QFrame {
public:
    using QFrame::QFrame;
    void SetCaption(const QString& caption) {
        if (caption != m_caption) {
            m_caption = caption;
            update();
        }
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QFrame::paintEvent(event);
        if (!m_caption.isEmpty()) {
            QPainter painter(this);
            painter.drawText(contentsRect(), Qt::AlignCenter, m_caption);
        }
    }

private:
    QString m_caption;
};

// The navigator's row of buttons.
class NavigatorBar final : public QWidget {
public:
    using QWidget::QWidget;
};

// A speed button or a navigator button.
class ToolButton final : public QToolButton {
public:
    using QToolButton::QToolButton;
};

// The press of assistive technology. Qt's own clicks the button inside the tool's call, so a
// handler that opens a modal box would hold the tool until the box is closed; an animated
// click comes from the event loop once the call has returned, and takes no focus either.
class ToolButtonAccessible final : public QAccessibleWidget {
public:
    explicit ToolButtonAccessible(ToolButton* button)
        : QAccessibleWidget(button, QAccessible::Button) {}

    QString text(QAccessible::Text t) const override {
        const QString text = QAccessibleWidget::text(t);
        return t == QAccessible::Name && text.isEmpty() ? Button()->text() : text;
    }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.pressed = Button()->isDown();
        return state;
    }
    QStringList actionNames() const override {
        return widget()->isEnabled() ? QStringList{pressAction()} : QStringList{};
    }
    void doAction(const QString& action) override {
        if (action == pressAction() && widget()->isEnabled()) {
            Button()->animateClick();
        }
    }
    QStringList keyBindingsForAction(const QString& action) const override {
        const QKeySequence shortcut = Button()->shortcut();
        if (action != pressAction() || shortcut.isEmpty()) {
            return {};
        }
        return {shortcut.toString(QKeySequence::NativeText)};
    }

private:
    QToolButton* Button() const { return static_cast<QToolButton*>(widget()); }
};

// Accessible objects of our own widgets. Qt would report a panel as a frame, a word that
// assistive technology keeps for windows, and the navigator as a bare filler.
QAccessibleInterface* AccessibleFor(const QString& className, QObject* object) {
    if (className == QLatin1String("QToolButton")) {
        if (auto* button = dynamic_cast<ToolButton*>(object)) {
            return new ToolButtonAccessible(button);
        }
    } else if (className == QLatin1String("QFrame")) {
        if (auto* panel = dynamic_cast<PanelFrame*>(object)) {
            return new QAccessibleWidget(panel, QAccessible::Grouping);
        }
    } else if (className == QLatin1String("QWidget")) {
        if (auto* bar = dynamic_cast<NavigatorBar*>(object)) {
            return new QAccessibleWidget(bar, QAccessible::ToolBar);
        }
    }
    return nullptr;
}

void InstallAccessibleKinds() {
    static const bool installed = [] {
        QAccessible::installFactory(&AccessibleFor);
        return true;
    }();
    static_cast<void>(installed);
}

class PanelBinding final : public ControlBinding {
public:
    PanelBinding(FormWidget& owner, ui::Panel& panel, QWidget* parent)
        : ControlBinding(owner, panel, new PanelFrame(parent)), m_panel(panel) {}
    bool IsContainer() const override { return true; }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        auto* frame = static_cast<PanelFrame*>(Widget());
        if (property == ui::Property::Caption) {
            frame->SetCaption(Text(m_panel.Caption()));
        }
        ApplyBevels(*frame);
    }

private:
    void ApplyBevels(QFrame& frame) const {
        int style = QFrame::NoFrame;
        int width = 0;
        if (m_panel.Kind() == ui::ControlKind::PageControl) {
            style = QFrame::StyledPanel | QFrame::Plain;
            width = 1;
        } else {
            const ui::Bevel outer = m_panel.BevelOuter();
            width = m_panel.BorderWidth();
            const ui::Bevel look = outer != ui::Bevel::None ? outer : m_panel.BevelInner();
            if (width > 0) {
                style =
                    QFrame::Panel | (look == ui::Bevel::Lowered ? QFrame::Sunken : QFrame::Raised);
            }
        }
        if (frame.frameStyle() != style || frame.lineWidth() != width) {
            frame.setFrameStyle(style);
            frame.setLineWidth(width);
        }
    }

    const ui::Panel& m_panel;
};

class LabelBinding final : public ControlBinding {
public:
    LabelBinding(FormWidget& owner, ui::Label& label, QWidget* parent)
        : ControlBinding(owner, label, new QLabel(parent)), m_label(label) {
        auto* widget = static_cast<QLabel*>(Widget());
        widget->setTextFormat(Qt::PlainText);
        widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        if (property == ui::Property::Caption || property == ui::Property::Text) {
            auto* widget = static_cast<QLabel*>(Widget());
            widget->setText(Text(m_label.Caption()));
            const ui::Control* named = m_label.FocusControl();
            QWidget* buddy = Owner().WidgetFor(named);
            widget->setBuddy(buddy);
            if (buddy) {
                ApplyAccessibleName(*buddy, *named);
            }
        }
    }

private:
    const ui::Label& m_label;
};

class EditBinding final : public ControlBinding {
public:
    EditBinding(FormWidget& owner, ui::Edit& edit, QWidget* parent)
        : ControlBinding(owner, edit, new QLineEdit(parent)), m_edit(edit) {
        // Not textEdited: assistive technology writes the text through the editable-text
        // interface, which Qt turns into a plain setText.
        QObject::connect(LineEdit(), &QLineEdit::textChanged, Context(),
                         [this](const QString& text) { Typed(text); });
    }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        QLineEdit* line = LineEdit();
        switch (property) {
            case ui::Property::Text:
                line->setMaxLength(m_edit.MaxLength() > 0 ? m_edit.MaxLength() : kNoLimit);
                ShowModelText(line->cursorPosition());
                break;
            case ui::Property::ReadOnly:
                line->setReadOnly(m_edit.ReadOnly());
                break;
            default:
                break;
        }
    }

private:
    static constexpr int kNoLimit = 32767;

    QLineEdit* LineEdit() const { return static_cast<QLineEdit*>(Widget()); }

    void Typed(const QString& text) {
        if (Owner().Syncing()) {
            return;
        }
        // Only the edit that holds the focus takes the user's text, as it does the keys; any
        // other edit shows its own text again, so that nothing shows that the model dropped.
        if (!m_edit.Focused()) {
            const FormWidget::SyncGuard guard(Owner());
            ShowModelText(LineEdit()->cursorPosition());
            return;
        }
        const QPointer<FormWidget> owner(&Owner());
        const std::string typed = text.toStdString();
        const int cursor = LineEdit()->cursorPosition();
        ui::Edit& edit = m_edit;
        owner->RunUserAction([&edit, &typed] { edit.UserEdit(typed); });
        if (!owner || !owner->Form()) {
            return;
        }
        // A refused or rewritten text: the widget shows what the model holds, the cursor
        // where the typing left it.
        const FormWidget::SyncGuard guard(*owner);
        const auto shown = static_cast<int>(QString::fromStdString(m_edit.Text()).size());
        ShowModelText(std::max(0, cursor - (static_cast<int>(text.size()) - shown)));
    }

    void ShowModelText(int cursor) {
        QLineEdit* line = LineEdit();
        const QString text = Text(m_edit.Text());
        if (line->text() != text) {
            line->setText(text);
            line->setCursorPosition(std::min(cursor, static_cast<int>(text.size())));
        }
    }

    ui::Edit& m_edit;
};

class ButtonBinding final : public ControlBinding {
public:
    ButtonBinding(FormWidget& owner, ui::SpeedButton& button, QWidget* parent)
        : ControlBinding(owner, button, new ToolButton(parent)), m_button(button) {
        QToolButton* widget = Button();
        widget->setFocusPolicy(Qt::NoFocus);
        QObject::connect(widget, &QToolButton::clicked, Context(), [this] { Clicked(); });
    }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        QToolButton* widget = Button();
        switch (property) {
            case ui::Property::Glyph: {
                // Read only when it changes: a glyph is a file to parse and draw.
                const Glyph glyph = LoadGlyph(m_button.Glyph(), m_button.NumGlyphs());
                widget->setIcon(glyph.icon);
                widget->setIconSize(glyph.size);
                ApplyStyle();
                break;
            }
            case ui::Property::Caption:
                widget->setText(Text(m_button.Caption()));
                widget->setAutoRaise(m_button.Flat());
                ApplyStyle();
                break;
            case ui::Property::Hint: {
                const QKeySequence shortcut(Text(m_button.Shortcut()));
                widget->setShortcut(shortcut);
                QString tip = Text(m_button.Hint());
                const QString key = shortcut.toString(QKeySequence::NativeText);
                if (!shortcut.isEmpty() && !tip.contains(key)) {
                    tip += QStringLiteral(" (%1)").arg(key);
                }
                widget->setToolTip(tip);
                break;
            }
            default:
                break;
        }
    }

private:
    QToolButton* Button() const { return static_cast<QToolButton*>(Widget()); }

    void ApplyStyle() {
        QToolButton* widget = Button();
        const bool hasText = !m_button.Caption().empty();
        widget->setToolButtonStyle(widget->icon().isNull() ? Qt::ToolButtonTextOnly
                                   : hasText               ? Qt::ToolButtonTextBesideIcon
                                                           : Qt::ToolButtonIconOnly);
    }

    void Clicked() {
        if (Owner().Syncing() || !Owner().Form()) {
            return;
        }
        ui::Form* form = Owner().Form();
        ui::SpeedButton& button = m_button;
        Owner().RunUserAction([form, &button] { form->UserClick(button); });
    }

    ui::SpeedButton& m_button;
};

class GridBinding final : public ControlBinding {
public:
    GridBinding(FormWidget& owner, ui::DataGrid& grid, QWidget* parent)
        : ControlBinding(owner, grid, new GridView(parent)),
          m_grid(grid),
          m_model(std::make_unique<GridModel>(grid)) {
        GridView* view = View();
        view->setModel(m_model.get());
        // The grid shows the table; it never edits it in place. The user selects ranges of
        // cells, whole columns (by their titles) and everything, to copy them.
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->setSelectionBehavior(QAbstractItemView::SelectItems);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->SetActions({[this] { CopySelection(); }, [this] { SaveCsv(); },
                          [this] { ActivateRow(); },
                          [this] { return QString::fromStdString(m_grid.RowActionCaption()); },
                          [this] { return MenuCommands(); }, [this] { ArrangeWidths(); }});
        view->setWordWrap(false);
        view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 4);
        view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        view->verticalHeader()->setFixedWidth(12);
        QHeaderView* header = view->horizontalHeader();
        header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        header->setHighlightSections(false);
        // The user's widths and order are remembered per screen and grid.
        QObject::connect(header, &QHeaderView::sectionResized, Context(),
                         [this](int column, int, int width) { RememberWidth(column, width); });
        QObject::connect(header, &QHeaderView::sectionMoved, Context(),
                         [this] { RememberOrder(); });
        QObject::connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, Context(),
                         [this](const QModelIndex& current) { RowPicked(current.row()); });
    }

    ~GridBinding() override {
        if (QTableView* view = View()) {
            view->setModel(nullptr);
        }
    }

    std::vector<QWidget*> InputWidgets() const override { return {View(), View()->viewport()}; }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        if (property == ui::Property::Font || property == ui::Property::Color) {
            ApplyOptions();
        }
        if (property == ui::Property::Font) {
            ApplyTotalsAndWidths();
        }
        if (property != ui::Property::Data) {
            return;
        }
        // Data covers new columns, a new source, new options, and every state change or move
        // of the table; only the first two rebuild the columns.
        const bool newColumns =
            m_grid.Source() != m_shownSource || !SameColumns(m_grid.Columns(), m_shownColumns);
        if (newColumns) {
            m_shownSource = m_grid.Source();
            m_shownColumns = m_grid.Columns();
            m_model->RefreshColumns();
            ApplyOrder();
        } else {
            m_model->RefreshRows();
        }
        // Totals and widths go over whole columns: once per load, not at every row move.
        const ui::Table* table = TheTable();
        const std::uint64_t load = table != nullptr ? table->Generation() : 0;
        if (newColumns || load != m_shownLoad || m_grid.TotalFields() != m_shownTotals) {
            m_shownLoad = load;
            m_shownTotals = m_grid.TotalFields();
            ApplyTotalsAndWidths();
        }
        ApplyOptions();
        SelectCurrentRow();
        View()->SetPlaceholder(Text(m_grid.Placeholder()));
    }

private:
    GridView* View() const { return static_cast<GridView*>(Widget()); }

    void ApplyTotalsAndWidths() {
        const std::vector<std::string> line = ui::TotalsLine(m_grid);
        std::vector<QString> texts;
        std::vector<bool> right;
        for (std::size_t i = 0; i < line.size(); ++i) {
            texts.push_back(QString::fromStdString(line[i]));
            right.push_back(ui::IsTotalColumn(m_grid, static_cast<int>(i)));
        }
        View()->SetTotals(std::move(texts), std::move(right));
        // What the columns need changes with a load; how they share the view, with its size.
        const GridView* view = View();
        m_fitted = ui::FittedColumnWidths(
            m_grid, line, [view](const std::string& text) { return view->CellWidth(Text(text)); },
            [view](const std::string& text) { return view->TotalWidth(Text(text)); });
        m_titles.clear();
        for (int i = 0; i < static_cast<int>(m_grid.Columns().size()); ++i) {
            m_titles.push_back(ui::FitTitle(m_grid.ColumnTitle(i), [view](const std::string& text) {
                return view->TitleWidth(Text(text));
            }));
        }
        ArrangeWidths();
    }

    void CopySelection() {
        std::string text;
        const std::vector<int> rows = View()->SelectedRows();
        const std::vector<int> columns = View()->SelectedColumns();
        if (rows.empty() || columns.empty()) {
            return;
        }
        Owner().RunUserAction([&] { text = ui::SelectionText(m_grid, rows, columns); });
        if (!text.empty()) {
            QGuiApplication::clipboard()->setText(QString::fromStdString(text));
        }
    }

    void SaveCsv() {
        const ui::Form* form = m_grid.OwnerForm();
        const QString suggested =
            QString::fromStdString(form != nullptr ? form->Caption() : m_grid.Name()) +
            QStringLiteral(".csv");
        const QString file = AskSaveFileName(
            View(), suggested,
            {QStringLiteral("Salvar como CSV"), QStringLiteral("Arquivos CSV (*.csv)")});
        if (file.isEmpty()) {
            return;
        }
        Owner().RunUserAction([&] {
            const std::string bytes = ui::CsvText(m_grid);
            QSaveFile out(file);
            if (!out.open(QIODevice::WriteOnly) ||
                out.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
                    static_cast<qint64>(bytes.size()) ||
                !out.commit()) {
                ui::Application::Instance().ShowError("Não foi possível salvar o arquivo " +
                                                      file.toStdString() + ": " +
                                                      out.errorString().toStdString());
            }
        });
    }

    std::vector<GridView::Command> MenuCommands() {
        std::vector<GridView::Command> commands;
        for (const ui::DataGrid::MenuButton& item : m_grid.MenuButtons()) {
            ui::SpeedButton* button = item.button;
            commands.push_back({Text(item.caption), Text(button->Shortcut()),
                                button->IsEffectivelyEnabled(), [this, button] {
                                    ui::Form* form = Owner().Form();
                                    Owner().RunUserAction(
                                        [form, button] { form->UserClick(*button); });
                                }});
        }
        return commands;
    }

    void ActivateRow() {
        if (!Owner().Syncing()) {
            Owner().RunUserAction([this] { m_grid.ActivateRow(); });
        }
    }

    ui::Table* TheTable() const { return m_grid.Source() ? m_grid.Source()->DataSet() : nullptr; }

    static bool SameColumns(const std::vector<ui::GridColumn>& a,
                            const std::vector<ui::GridColumn>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
            return x.fieldName == y.fieldName && x.width == y.width && x.title == y.title;
        });
    }

    // The widths the model arranges for the loaded rows, the view's width and the user's own.
    void ArrangeWidths() {
        const auto& columns = m_grid.Columns();
        if (m_applyingWidths || m_fitted.size() != columns.size() ||
            m_titles.size() != columns.size()) {
            return;
        }
        const QScopedValueRollback<bool> applying(m_applyingWidths, true);
        QSettings& remembered = GridSettings();
        std::vector<ui::ColumnNeeds> needs;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            needs.push_back(
                {m_fitted[i], m_titles[i], remembered.value(Text(columns[i].fieldName), 0).toInt(),
                 !columns[i].fieldName.empty() && columns[i].fieldName == m_grid.StretchField()});
        }
        GridView* view = View();
        const ui::ColumnArrangement arranged = ui::ArrangeColumns(needs, view->viewport()->width());
        std::vector<QString> titles;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            titles.push_back(Text(arranged.titleLines > 1
                                      ? m_titles[i].wrapped
                                      : m_grid.ColumnTitle(static_cast<int>(i))));
            view->horizontalHeader()->resizeSection(static_cast<int>(i), arranged.widths[i]);
        }
        m_model->SetTitles(std::move(titles));
    }

    // The order the user left the columns in.
    void ApplyOrder() {
        const QScopedValueRollback<bool> applying(m_applyingWidths, true);
        std::vector<std::string> remembered;
        for (const QString& field :
             GridSettings().value(QStringLiteral("order")).toString().split(QLatin1Char(','))) {
            remembered.push_back(field.toStdString());
        }
        QHeaderView* header = View()->horizontalHeader();
        const std::vector<int> order = ui::ShownOrder(m_grid.Columns(), remembered);
        for (int shown = 0; shown < static_cast<int>(order.size()); ++shown) {
            header->moveSection(header->visualIndex(order[static_cast<std::size_t>(shown)]), shown);
        }
    }

    // The user's settings file (the XDG config folder), one group per screen and grid. One
    // object for the grid's life: each new one looks for the file in four places.
    QSettings& GridSettings() const {
        if (!m_settings) {
            m_settings =
                std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                            QStringLiteral("lvx"), QStringLiteral("grids"));
            const ui::Form* form = m_grid.OwnerForm();
            m_settings->beginGroup(QString::fromStdString((form != nullptr ? form->Name() : "") +
                                                          "." + m_grid.Name()));
        }
        return *m_settings;
    }

    void RememberWidth(int column, int width) {
        const auto& columns = m_grid.Columns();
        if (m_applyingWidths || column < 0 || column >= static_cast<int>(columns.size())) {
            return;
        }
        GridSettings().setValue(
            QString::fromStdString(columns[static_cast<std::size_t>(column)].fieldName), width);
        // The stretching column gives or takes what the user's change left.
        ArrangeWidths();
    }

    void RememberOrder() {
        if (m_applyingWidths) {
            return;
        }
        const QHeaderView* header = View()->horizontalHeader();
        QStringList fields;
        for (int shown = 0; shown < header->count(); ++shown) {
            const auto column = static_cast<std::size_t>(header->logicalIndex(shown));
            if (column < m_grid.Columns().size()) {
                fields << Text(m_grid.Columns()[column].fieldName);
            }
        }
        GridSettings().setValue(QStringLiteral("order"), fields.join(QLatin1Char(',')));
    }

    void ApplyOptions() {
        const ui::GridOptions& options = m_grid.Options();
        QTableView* view = View();
        QHeaderView* header = view->horizontalHeader();
        header->setVisible(options.titles);
        header->setSectionsMovable(options.columnMove);
        header->setSectionResizeMode(options.columnResize ? QHeaderView::Interactive
                                                          : QHeaderView::Fixed);
        view->verticalHeader()->setVisible(options.indicator);
        view->setShowGrid(options.columnLines || options.rowLines);
        view->setTabKeyNavigation(options.tabs);
        QPalette palette = view->palette();
        const QPalette::ColorGroup inactive =
            options.alwaysShowSelection ? QPalette::Active : QPalette::Inactive;
        const QPalette desktop = QApplication::palette(view);
        for (const auto role : {QPalette::Highlight, QPalette::HighlightedText}) {
            palette.setColor(QPalette::Inactive, role, desktop.color(inactive, role));
        }
        view->setPalette(palette);
    }

    void SelectCurrentRow() {
        QTableView* view = View();
        const ui::Table* table = TheTable();
        const int row = table ? table->RecNo() : -1;
        QItemSelectionModel* selection = view->selectionModel();
        if (row < 0 || row >= m_model->rowCount()) {
            selection->clear();
            return;
        }
        const int column = std::max(0, view->currentIndex().column());
        const QModelIndex index = m_model->index(row, column);
        // A range the user selected on the current row stays; a move elsewhere selects the
        // row.
        if (view->currentIndex().row() != row || !selection->hasSelection()) {
            selection->setCurrentIndex(
                index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        view->scrollTo(index);
    }

    void RowPicked(int row) {
        ui::Table* table = TheTable();
        if (Owner().Syncing() || !table || row < 0 || row == table->RecNo()) {
            return;
        }
        Owner().RunUserAction([table, row] { table->MoveTo(row); });
    }

    ui::DataGrid& m_grid;
    std::unique_ptr<GridModel> m_model;
    const ui::DataSource* m_shownSource = nullptr;
    std::vector<ui::GridColumn> m_shownColumns;
    std::uint64_t m_shownLoad = 0;
    std::vector<std::string> m_shownTotals;
    std::vector<int> m_fitted;
    std::vector<ui::TitleFit> m_titles;
    bool m_applyingWidths = false;
    mutable std::unique_ptr<QSettings> m_settings;
};

class DataTextBinding final : public ControlBinding {
public:
    DataTextBinding(FormWidget& owner, ui::DataText& text, QWidget* parent)
        : ControlBinding(owner, text, new QLabel(parent)), m_text(text) {
        auto* label = static_cast<QLabel*>(Widget());
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        if (property == ui::Property::Text || property == ui::Property::Data) {
            auto* label = static_cast<QLabel*>(Widget());
            const QString text = Text(m_text.Text());
            label->setText(text);
            // A label's accessible name is its text unless the control has a name of its own;
            // then the text is read as the description.
            label->setAccessibleDescription(AccessibleNameOf(m_text).isEmpty() ? QString() : text);
        }
    }

private:
    const ui::DataText& m_text;
};

class NavigatorBinding final : public ControlBinding {
public:
    NavigatorBinding(FormWidget& owner, ui::Navigator& navigator, QWidget* parent)
        : ControlBinding(owner, navigator, new NavigatorBar(parent)), m_navigator(navigator) {
        auto* layout = new QHBoxLayout(Widget());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        struct Kind {
            ui::NavigateButton which;
            const char* name;
            const char* accessibleName;
        };
        static constexpr std::array<Kind, 4> kButtons{{
            {ui::NavigateButton::First, "first", "Primeiro"},
            {ui::NavigateButton::Prior, "prior", "Anterior"},
            {ui::NavigateButton::Next, "next", "Próximo"},
            {ui::NavigateButton::Last, "last", "Último"},
        }};
        for (size_t i = 0; i < kButtons.size(); ++i) {
            const ui::NavigateButton which = kButtons[i].which;
            const char* name = kButtons[i].name;
            auto* button = new ToolButton(Widget());
            button->setObjectName(Widget()->objectName() + QLatin1Char('.') + QLatin1String(name));
            button->setAccessibleName(QString::fromUtf8(kButtons[i].accessibleName));
            button->setFocusPolicy(Qt::NoFocus);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            const std::string glyph = std::string(":/glyphs/nav-") + name + ".svg";
            const Glyph image = LoadGlyph(glyph);
            button->setIcon(image.icon);
            button->setIconSize(image.size);
            QObject::connect(button, &QToolButton::clicked, Context(),
                             [this, which] { Pressed(which); });
            layout->addWidget(button);
            m_buttons[i] = {which, button};
        }
    }

protected:
    void Apply(ui::Property property) override {
        ControlBinding::Apply(property);
        if (property == ui::Property::Data || property == ui::Property::Enabled) {
            for (const auto& [which, button] : m_buttons) {
                button->setEnabled(m_navigator.ButtonEnabled(which));
            }
        }
    }

private:
    void Pressed(ui::NavigateButton which) {
        if (Owner().Syncing()) {
            return;
        }
        ui::Navigator& navigator = m_navigator;
        Owner().RunUserAction([&navigator, which] { navigator.Press(which); });
    }

    ui::Navigator& m_navigator;
    std::array<std::pair<ui::NavigateButton, QToolButton*>, 4> m_buttons{};
};

template <class Binding, class Model>
std::unique_ptr<ControlBinding> Bind(FormWidget& owner, ui::Control& control, QWidget* parent) {
    return std::make_unique<Binding>(owner, dynamic_cast<Model&>(control), parent);
}

using BindingFactory = std::unique_ptr<ControlBinding> (*)(FormWidget&, ui::Control&, QWidget*);

// The widget of each kind of control. The model says which kind a control is; a new kind of
// widget is one row here.
constexpr std::pair<ui::ControlKind, BindingFactory> kBindings[] = {
    {ui::ControlKind::Panel, &Bind<PanelBinding, ui::Panel>},
    {ui::ControlKind::PageControl, &Bind<PanelBinding, ui::Panel>},
    {ui::ControlKind::Label, &Bind<LabelBinding, ui::Label>},
    {ui::ControlKind::Edit, &Bind<EditBinding, ui::Edit>},
    {ui::ControlKind::DateEdit, &Bind<EditBinding, ui::Edit>},
    {ui::ControlKind::SpeedButton, &Bind<ButtonBinding, ui::SpeedButton>},
    {ui::ControlKind::DataGrid, &Bind<GridBinding, ui::DataGrid>},
    {ui::ControlKind::DataText, &Bind<DataTextBinding, ui::DataText>},
    {ui::ControlKind::Navigator, &Bind<NavigatorBinding, ui::Navigator>},
};

}  // namespace

std::unique_ptr<ControlBinding> MakeBinding(FormWidget& owner, ui::Control& control,
                                            QWidget* parentWidget) {
    InstallAccessibleKinds();
    for (const auto& [kind, bind] : kBindings) {
        if (kind == control.Kind()) {
            return bind(owner, control, parentWidget);
        }
    }
    return std::make_unique<ControlBinding>(owner, control, new QWidget(parentWidget));
}

}  // namespace qtui::detail
