#include "ui/control.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "common/text.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/table.h"

namespace ui {

namespace {

void SetFormOfTree(Control& control, Form* form) {
    control.SetOwnerForm(form);
    for (const auto& child : control.Children()) {
        SetFormOfTree(*child, form);
    }
}

}  // namespace

Control::Control(std::string name, ControlKind kind) : Component(std::move(name)), m_kind(kind) {}

Control::~Control() = default;

void Control::AdoptChild(std::unique_ptr<Control> child, std::size_t index) {
    if (child->m_parent != nullptr) {
        throw std::logic_error("control " + child->Name() + " already has a parent");
    }
    child->m_parent = this;
    SetFormOfTree(*child, OwnerForm());
    const auto at =
        m_children.begin() + static_cast<std::ptrdiff_t>(std::min(index, m_children.size()));
    m_children.insert(at, std::move(child));
    ArrangeChildren();
}

void Control::DestroyChildren() {
    while (!m_children.empty()) {
        m_children.pop_back();
    }
}

bool Control::Contains(const Control& other) const {
    for (const Control* c = &other; c != nullptr; c = c->m_parent) {
        if (c == this) {
            return true;
        }
    }
    return false;
}

void Control::SetGeometry(const Rect& r) {
    if (r == m_geometry) {
        return;
    }
    m_geometry = r;
    if (m_parent != nullptr) {
        m_parent->ArrangeChildren();
    } else {
        SetBounds(r);
    }
    Notify(Property::Geometry);
}

void Control::SetBounds(const Rect& r) {
    if (r == m_bounds) {
        return;
    }
    const bool resized = r.width != m_bounds.width || r.height != m_bounds.height;
    m_bounds = r;
    Notify(Property::Geometry);
    if (resized) {
        ArrangeChildren();
    }
}

void Control::ArrangeSiblings() {
    if (m_parent != nullptr) {
        m_parent->ArrangeChildren();
    } else {
        ArrangeChildren();
    }
}

void Control::SetAlign(Align a) {
    if (a != m_align) {
        m_align = a;
        ArrangeSiblings();
    }
}

void Control::SetAnchors(const Anchors& anchors) {
    if (anchors != m_anchors) {
        m_anchors = anchors;
        ArrangeSiblings();
    }
}

void Control::SetMinSize(const Size& size) {
    if (size != m_minSize) {
        m_minSize = size;
        ArrangeSiblings();
    }
}

void Control::SetEnabled(bool enabled) {
    if (enabled != m_enabled) {
        m_enabled = enabled;
        Notify(Property::Enabled);
    }
}

void Control::SetVisible(bool visible) {
    if (visible != m_visible) {
        m_visible = visible;
        Notify(Property::Visible);
        // An aligned control that hides leaves its place to its siblings.
        if (m_parent != nullptr && m_align != Align::None) {
            m_parent->ArrangeChildren();
        }
    }
}

bool Control::IsEffectivelyEnabled() const {
    return m_enabled && (m_parent == nullptr || m_parent->IsEffectivelyEnabled());
}

bool Control::IsShowing() const {
    return m_visible && (m_parent == nullptr || m_parent->IsShowing());
}

bool Control::TakesFocus() const {
    switch (m_kind) {
        case ControlKind::Edit:
        case ControlKind::DateEdit:
        case ControlKind::DataGrid:
        case ControlKind::Navigator:
            return true;
        default:
            return false;
    }
}

bool Control::CanFocus() const {
    if (!TakesFocus() || !IsEffectivelyEnabled()) {
        return false;
    }
    for (const Control* c = this; c != nullptr && c != OwnerForm(); c = c->m_parent) {
        if (!c->m_visible) {
            return false;
        }
    }
    return true;
}

bool Control::Focused() const {
    return OwnerForm() != nullptr && OwnerForm()->FocusedControl() == this;
}

void Control::SetFocus() {
    if (OwnerForm() == nullptr) {
        throw std::logic_error("cannot focus " + Name() + ": it is on no form");
    }
    if (!CanFocus()) {
        throw std::logic_error("cannot focus " + Name() +
                               ": it is disabled, invisible or takes no focus");
    }
    OwnerForm()->SetFocusedControl(this);
}

void Control::SetHint(std::string hint) {
    if (hint != m_hint) {
        m_hint = std::move(hint);
        Notify(Property::Hint);
    }
}

void Control::SetColor(const Color& c) {
    if (c != m_color) {
        m_color = c;
        Notify(Property::Color);
    }
}

void Control::SetFont(const Font& f) {
    if (f != m_font) {
        m_font = f;
        Notify(Property::Font);
    }
}

void Control::SetFontColor(const Color& c) {
    if (c != m_fontColor) {
        m_fontColor = c;
        Notify(Property::Font);
    }
}

void Control::BindEvent(const std::string& eventName, const std::string& handlerName,
                        const AnyHandler& handler) {
    if (eventName == "OnEnter") {
        BindNamed(OnEnter, handler, handlerName, eventName + " of " + Name());
    } else if (eventName == "OnExit") {
        BindNamed(OnExit, handler, handlerName, eventName + " of " + Name());
    } else {
        Component::BindEvent(eventName, handlerName, handler);
    }
}

Panel::Panel(std::string name, ControlKind kind) : Control(std::move(name), kind) {}

void Panel::SetCaption(std::string caption) {
    if (caption != m_caption) {
        m_caption = std::move(caption);
        Notify(Property::Caption);
    }
}

void Panel::SetBevels(Bevel inner, Bevel outer) {
    if (inner != m_inner || outer != m_outer) {
        m_inner = inner;
        m_outer = outer;
        Notify(Property::Geometry);
        ArrangeChildren();
    }
}

int Panel::BorderWidth() const {
    if (Kind() == ControlKind::PageControl) {
        return 1;
    }
    return (m_inner != Bevel::None ? 1 : 0) + (m_outer != Bevel::None ? 1 : 0);
}

Label::Label(std::string name) : Control(std::move(name), ControlKind::Label) {}

void Label::SetCaption(std::string caption) {
    if (caption != m_caption) {
        m_caption = std::move(caption);
        Notify(Property::Caption);
    }
}

Edit::Edit(std::string name, ControlKind kind) : Control(std::move(name), kind) {}

void Edit::SetText(const std::string& text) {
    if (text == m_text) {
        return;
    }
    m_text = text;
    Notify(Property::Text);
    OnChange.Fire(*this);
}

bool Edit::UserEdit(const std::string& text) {
    if (m_readOnly || !IsEffectivelyEnabled() ||
        (m_maxLength > 0 && common::CharacterCount(text) > static_cast<std::size_t>(m_maxLength))) {
        return false;
    }
    SetText(text);
    return true;
}

void Edit::SetReadOnly(bool ro) {
    if (ro != m_readOnly) {
        m_readOnly = ro;
        Notify(Property::ReadOnly);
    }
}

void Edit::BindEvent(const std::string& eventName, const std::string& handlerName,
                     const AnyHandler& handler) {
    if (eventName == "OnChange") {
        BindNamed(OnChange, handler, handlerName, eventName + " of " + Name());
    } else {
        Control::BindEvent(eventName, handlerName, handler);
    }
}

SpeedButton::SpeedButton(std::string name) : Control(std::move(name), ControlKind::SpeedButton) {}

void SpeedButton::SetGlyph(std::string resource, int numGlyphs) {
    m_glyph = std::move(resource);
    m_numGlyphs = numGlyphs;
    Notify(Property::Glyph);
}

void SpeedButton::SetCaption(std::string caption) {
    if (caption != m_caption) {
        m_caption = std::move(caption);
        Notify(Property::Caption);
    }
}

void SpeedButton::Click() {
    if (IsEffectivelyEnabled()) {
        OnClick.Fire(*this);
    }
}

void SpeedButton::BindEvent(const std::string& eventName, const std::string& handlerName,
                            const AnyHandler& handler) {
    if (eventName == "OnClick") {
        BindNamed(OnClick, handler, handlerName, eventName + " of " + Name());
    } else {
        Control::BindEvent(eventName, handlerName, handler);
    }
}

DateEdit::DateEdit(std::string name) : Edit(std::move(name), ControlKind::DateEdit) {
    SetMaxLength(10);  // dd/mm/yyyy: a longer text is no date
}

std::optional<common::Date> DateEdit::DateValue() const {
    return common::Date::Parse(Text());
}

DataGrid::DataGrid(std::string name) : Control(std::move(name), ControlKind::DataGrid) {}

void DataLink::SetSource(DataSource* source) {
    if (m_source != nullptr) {
        m_source->StateChanged.Disconnect(m_stateId);
        m_source->RecordChanged.Disconnect(m_recordId);
    }
    m_source = source;
    if (m_source != nullptr) {
        m_stateId = m_source->StateChanged.Connect([this] { m_changed(); });
        m_recordId = m_source->RecordChanged.Connect([this] { m_changed(); });
    }
}

void DataGrid::SetSource(DataSource* source) {
    if (source == Source()) {
        return;
    }
    m_link.SetSource(source);
    Notify(Property::Data);
}

void DataGrid::SetColumns(std::vector<GridColumn> columns) {
    m_columns = std::move(columns);
    Notify(Property::Data);
}

void DataGrid::SetOptions(const GridOptions& options) {
    if (options != m_options) {
        m_options = options;
        Notify(Property::Data);
    }
}

int DataGrid::RowCount() const {
    const Table* table = Source() != nullptr ? Source()->DataSet() : nullptr;
    return table != nullptr ? table->RecordCount() : 0;
}

std::string DataGrid::CellText(int row, int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) {
        return {};
    }
    return CellText(row, m_columns[static_cast<std::size_t>(column)]);
}

std::string DataGrid::CellText(int row, const GridColumn& column) const {
    Table* table = Source() != nullptr ? Source()->DataSet() : nullptr;
    if (table == nullptr || !table->Active()) {
        return {};
    }
    const Field* field = table->FindField(column.fieldName);
    if (field == nullptr) {
        return {};
    }
    std::string text;
    table->ReadRow(row, [&] { text = field->DisplayText(); });
    return text;
}

std::string DataGrid::ColumnTitle(int column) const {
    if (column < 0 || column >= static_cast<int>(m_columns.size())) {
        return {};
    }
    return ColumnTitle(m_columns[static_cast<std::size_t>(column)]);
}

std::string DataGrid::ColumnTitle(const GridColumn& column) const {
    if (!column.title.empty()) {
        return column.title;
    }
    const Table* table = Source() != nullptr ? Source()->DataSet() : nullptr;
    const Field* field = table != nullptr ? table->FindField(column.fieldName) : nullptr;
    return field != nullptr ? field->Label() : column.fieldName;
}

std::vector<GridColumn> DataGrid::ExportColumns() const {
    std::vector<GridColumn> columns = m_exportLead;
    columns.insert(columns.end(), m_columns.begin(), m_columns.end());
    return columns;
}

void DataGrid::SetTotalFields(std::vector<std::string> fields) {
    m_totalFields = std::move(fields);
    Notify(Property::Data);
}

void DataGrid::SetEmptyText(std::string text) {
    m_emptyText = std::move(text);
    Notify(Property::Data);
}

std::string DataGrid::Placeholder() const {
    const Table* table = Source() != nullptr ? Source()->DataSet() : nullptr;
    const bool openEmpty = table != nullptr && table->Active() && table->RecordCount() == 0;
    return openEmpty ? m_emptyText : std::string();
}

void DataGrid::SetRowAction(std::string caption, std::function<void()> action) {
    m_rowActionCaption = std::move(caption);
    m_rowAction = std::move(action);
    Notify(Property::Data);
}

void DataGrid::ActivateRow() {
    if (m_rowAction && IsEffectivelyEnabled() && RowCount() > 0) {
        m_rowAction();
    }
}

DataText::DataText(std::string name) : Control(std::move(name), ControlKind::DataText) {}

void DataText::SetSource(DataSource* source, std::string fieldName) {
    m_link.SetSource(source);
    m_field = std::move(fieldName);
    if (source != nullptr) {
        Refresh();
    }
}

std::string DataText::Text() const {
    const Table* table = Source() != nullptr ? Source()->DataSet() : nullptr;
    if (table == nullptr || !table->Active()) {
        return {};
    }
    const Field* field = table->FindField(m_field);
    return field != nullptr ? field->DisplayText() : std::string();
}

void DataText::Refresh() {
    std::string text = Text();
    if (text != m_shown) {
        m_shown = std::move(text);
        Notify(Property::Text);
    }
}

Navigator::Navigator(std::string name) : Control(std::move(name), ControlKind::Navigator) {
    SetTabStop(false);
}

void Navigator::SetSource(DataSource* source) {
    if (source == Source()) {
        return;
    }
    m_link.SetSource(source);
    Notify(Property::Data);
}

bool Navigator::ButtonEnabled(NavigateButton b) const {
    const Table* table = Source() != nullptr ? Source()->DataSet() : nullptr;
    if (!IsEffectivelyEnabled() || table == nullptr || table->IsEmpty()) {
        return false;
    }
    switch (b) {
        case NavigateButton::First:
        case NavigateButton::Prior:
            return table->RecNo() > 0;
        case NavigateButton::Next:
        case NavigateButton::Last:
            return table->RecNo() < table->RecordCount() - 1;
    }
    return false;
}

void Navigator::Press(NavigateButton b) {
    if (!ButtonEnabled(b)) {
        return;
    }
    Table& table = *Source()->DataSet();
    switch (b) {
        case NavigateButton::First:
            table.First();
            break;
        case NavigateButton::Prior:
            table.Prior();
            break;
        case NavigateButton::Next:
            table.Next();
            break;
        case NavigateButton::Last:
            table.Last();
            break;
    }
}

}  // namespace ui
