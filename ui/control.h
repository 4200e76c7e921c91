#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/calendar.h"
#include "ui/component.h"
#include "ui/event.h"
#include "ui/types.h"

namespace ui {

class DataSource;

// Which widget renders a control: each control class names its own, and the rendering keeps
// one widget per value. A kind of the definition's kinds table (ui/kinds.h) that derives
// from a control class takes that class's widget.
enum class ControlKind {
    Form,
    Panel,
    PageControl,
    Label,
    Edit,
    SpeedButton,
    DateEdit,
    DataGrid,
    DataText,
    Navigator
};

// What changed on a control, for the rendering to bring its widget in step.
enum class Property {
    Geometry,
    Enabled,
    Visible,
    Text,
    Caption,
    Color,
    Font,
    Hint,
    Glyph,
    ReadOnly,
    Focus,
    WindowState,
    Data
};

// A control of a form: a node of the control tree, owned by its parent.
class Control : public Component {
public:
    Control(std::string name, ControlKind kind);
    ~Control() override;

    ControlKind Kind() const { return m_kind; }
    Control* Parent() const { return m_parent; }
    const std::vector<std::unique_ptr<Control>>& Children() const { return m_children; }

    // Adopts `child` as the last child; the control's form adopts it too.
    template <class T>
    T& Add(std::unique_ptr<T> child) {
        T& ref = *child;
        AdoptChild(std::move(child), m_children.size());
        return ref;
    }
    // As Add, but at position `index` among the children (clamped to the end).
    template <class T>
    T& Insert(std::size_t index, std::unique_ptr<T> child) {
        T& ref = *child;
        AdoptChild(std::move(child), index);
        return ref;
    }
    bool Contains(const Control& other) const;  // itself or a descendant

    // Where the control asks to be, in its parent's coordinates, as code or the definition
    // set it.
    const Rect& Geometry() const { return m_geometry; }
    void SetGeometry(const Rect& r);
    // Where the layout (ui/layout.cpp) puts it: its geometry moved and sized by its alignment,
    // its anchors and its minimum size, for the size its parent has now. The rendering shows
    // the control there and decides nothing of it.
    const Rect& Bounds() const { return m_bounds; }
    Align GetAlign() const { return m_align; }
    void SetAlign(Align a);
    const Anchors& GetAnchors() const { return m_anchors; }
    void SetAnchors(const Anchors& anchors);
    const Size& MinSize() const { return m_minSize; }
    void SetMinSize(const Size& size);
    // The frame inside which aligned children are laid out.
    virtual int BorderWidth() const { return 0; }

    // Own flags; the effective state also needs every parent enabled and visible.
    bool Enabled() const { return m_enabled; }
    void SetEnabled(bool enabled);
    bool Visible() const { return m_visible; }
    void SetVisible(bool visible);
    bool IsEffectivelyEnabled() const;
    bool IsShowing() const;

    int TabOrder() const { return m_tabOrder; }
    void SetTabOrder(int order) { m_tabOrder = order; }
    bool TabStop() const { return m_tabStop; }
    void SetTabStop(bool stop) { m_tabStop = stop; }

    // Whether this kind of control can hold the focus at all (panels, labels and speed
    // buttons never do); CanFocus adds enabled and visible up to the form (the form itself
    // may still be hidden: it hands the focus over when it shows).
    virtual bool TakesFocus() const;
    bool CanFocus() const;
    bool Focused() const;
    void SetFocus();  // from code: a focus move to this control (std::logic_error if it cannot)

    const std::string& Hint() const { return m_hint; }
    void SetHint(std::string hint);
    bool ShowHint() const { return m_showHint; }
    void SetShowHint(bool show) { m_showHint = show; }

    const Color& GetColor() const { return m_color; }  // background
    void SetColor(const Color& c);
    const Font& GetFont() const { return m_font; }
    void SetFont(const Font& f);
    const Color& FontColor() const { return m_fontColor; }
    void SetFontColor(const Color& c);

    // An accessible name from the form definition, for controls that no hint or label names.
    const std::string& AccessibleName() const { return m_accessibleName; }
    void SetAccessibleName(std::string name) { m_accessibleName = std::move(name); }

    Event<Component&> OnEnter;
    Event<Component&> OnExit;

    Signal<Property> Changed;

    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const AnyHandler& handler) override;

protected:
    void Notify(Property p) { Changed.Emit(p); }
    // Frees the children before the owner's own parts go (a form's tables outlive its grids).
    void DestroyChildren();
    // The size the children are laid out in, and the size their geometry was made for.
    virtual Size LayoutSize() const { return {m_bounds.width, m_bounds.height}; }
    virtual Size DesignSize() const { return {m_geometry.width, m_geometry.height}; }
    // Lays the children out again (ui/layout.cpp); each one whose size changes lays out its own.
    void ArrangeChildren();

private:
    void AdoptChild(std::unique_ptr<Control> child, std::size_t index);
    void SetBounds(const Rect& r);
    void ArrangeSiblings();

    ControlKind m_kind;
    Control* m_parent = nullptr;
    std::vector<std::unique_ptr<Control>> m_children;
    Rect m_geometry;
    Rect m_bounds;
    Align m_align = Align::None;
    Anchors m_anchors;
    Size m_minSize;
    bool m_enabled = true;
    bool m_visible = true;
    int m_tabOrder = 0;
    bool m_tabStop = true;
    std::string m_hint;
    bool m_showHint = false;
    Color m_color = Color::Of(Color::System::None);
    Font m_font;
    Color m_fontColor = Color::Of(Color::System::WindowText);
    std::string m_accessibleName;
};

class Panel : public Control {
public:
    explicit Panel(std::string name, ControlKind kind = ControlKind::Panel);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    Bevel BevelInner() const { return m_inner; }
    Bevel BevelOuter() const { return m_outer; }
    void SetBevels(Bevel inner, Bevel outer);
    // One pixel a bevel; a page has a one-pixel frame.
    int BorderWidth() const override;

private:
    std::string m_caption;
    Bevel m_inner = Bevel::None;
    Bevel m_outer = Bevel::Raised;
};

class Label final : public Control {
public:
    explicit Label(std::string name);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    // The control that the label names (its buddy), if any.
    Control* FocusControl() const { return m_focusControl; }
    void SetFocusControl(Control* c) { m_focusControl = c; }

private:
    std::string m_caption;
    Control* m_focusControl = nullptr;
};

class Edit : public Control {
public:
    explicit Edit(std::string name, ControlKind kind = ControlKind::Edit);

    const std::string& Text() const { return m_text; }
    // A write from code: the change event runs inside it when the text differs.
    void SetText(const std::string& text);
    // What the user typed (the whole new text): refused, returning false, when it is longer
    // than the maximum length or the edit is read-only or disabled.
    bool UserEdit(const std::string& text);

    int MaxLength() const { return m_maxLength; }  // 0: no limit; counted in characters
    void SetMaxLength(int n) { m_maxLength = n; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool ro);

    Event<Component&> OnChange;

    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const AnyHandler& handler) override;

private:
    std::string m_text;
    int m_maxLength = 0;
    bool m_readOnly = false;
};

class SpeedButton : public Control {
public:
    explicit SpeedButton(std::string name);
    bool TakesFocus() const override { return false; }

    bool Flat() const { return m_flat; }
    void SetFlat(bool flat) { m_flat = flat; }
    // Resource path of the glyph image: `numGlyphs` images side by side (enabled, disabled).
    const std::string& Glyph() const { return m_glyph; }
    int NumGlyphs() const { return m_numGlyphs; }
    void SetGlyph(std::string resource, int numGlyphs = 2);
    const std::string& Caption() const { return m_caption; }
    void SetCaption(std::string caption);
    // Keyboard shortcut shown in the rendering (e.g. "F5"); empty: none.
    const std::string& Shortcut() const { return m_shortcut; }
    void SetShortcut(std::string key) { m_shortcut = std::move(key); }

    // A press: runs the click event when the button is effectively enabled. Raises no focus
    // event.
    virtual void Click();

    Event<Component&> OnClick;

    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const AnyHandler& handler) override;

private:
    bool m_flat = true;
    std::string m_glyph;
    int m_numGlyphs = 2;
    std::string m_caption;
    std::string m_shortcut;
};

// An edit for a date typed as dd/mm/yyyy.
class DateEdit : public Edit {
public:
    explicit DateEdit(std::string name);
    std::optional<common::Date> DateValue() const;
};

// How the grid behaves for the user; the rendering applies these.
struct GridOptions {
    bool titles = true;
    bool columnLines = true;
    bool rowLines = true;
    bool columnResize = true;
    bool columnMove = true;
    bool tabs = true;  // Tab moves between cells
    bool alwaysShowSelection = false;
    bool confirmDelete = true;
    bool cancelOnExit = true;  // an empty row being inserted is dropped on leaving
    bool editing = true;
    bool indicator = true;  // the row-indicator column
    bool operator==(const GridOptions&) const = default;
};

struct GridColumn {
    std::string fieldName;
    int width = -1;     // -1: the grid's default width
    std::string title;  // empty: the field's label
};

// How a data-aware control follows its data source: `changed` runs at every state change,
// row move and data change of the source, until another source is set or the link goes.
class DataLink final {
public:
    explicit DataLink(std::function<void()> changed) : m_changed(std::move(changed)) {}
    ~DataLink() { SetSource(nullptr); }
    DataLink(const DataLink&) = delete;
    DataLink& operator=(const DataLink&) = delete;

    DataSource* Source() const { return m_source; }
    void SetSource(DataSource* source);

private:
    std::function<void()> m_changed;
    DataSource* m_source = nullptr;
    int m_stateId = 0;
    int m_recordId = 0;
};

class DataGrid final : public Control {
public:
    explicit DataGrid(std::string name);

    DataSource* Source() const { return m_link.Source(); }
    void SetSource(DataSource* source);
    const std::vector<GridColumn>& Columns() const { return m_columns; }
    void SetColumns(std::vector<GridColumn> columns);
    int DefaultColumnWidth() const { return 64; }
    const GridOptions& Options() const { return m_options; }
    void SetOptions(const GridOptions& options);

    // Display text of a cell of the loaded rows (empty when the source's table is closed).
    std::string CellText(int row, int column) const;
    int RowCount() const;
    std::string ColumnTitle(int column) const;
    // The same for any column over the grid's source, shown or not.
    std::string CellText(int row, const GridColumn& column) const;
    std::string ColumnTitle(const GridColumn& column) const;

    // Columns that what leaves the screen (the CSV, the spreadsheet, the printed report)
    // carries before the grid's own, such as a code the grid does not show.
    const std::vector<GridColumn>& ExportLead() const { return m_exportLead; }
    void SetExportLead(std::vector<GridColumn> columns) { m_exportLead = std::move(columns); }
    // The lead columns, then the grid's.
    std::vector<GridColumn> ExportColumns() const;

    // The fields summed in the totals line under the rows; none: no totals line.
    const std::vector<std::string>& TotalFields() const { return m_totalFields; }
    void SetTotalFields(std::vector<std::string> fields);

    // The column that takes the width the others leave when the grid is wider than they need;
    // empty: none.
    const std::string& StretchField() const { return m_stretchField; }
    void SetStretchField(std::string field) { m_stretchField = std::move(field); }

    // What the grid says in place of rows while its table is open without any; empty: nothing.
    const std::string& EmptyText() const { return m_emptyText; }
    void SetEmptyText(std::string text);
    // What the grid shows over its rows now: the empty text while its table is open without
    // rows, else nothing.
    std::string Placeholder() const;

    // Buttons of the screen that the grid's menu offers too, each under its caption there and
    // with its key; the menu greys a disabled one and presses it as a click does.
    struct MenuButton {
        std::string caption;
        SpeedButton* button = nullptr;
    };
    const std::vector<MenuButton>& MenuButtons() const { return m_menuButtons; }
    void SetMenuButtons(std::vector<MenuButton> buttons) { m_menuButtons = std::move(buttons); }

    // What Enter or a double-click on a row does, and its name in the grid's menu; without
    // one, both do nothing.
    const std::string& RowActionCaption() const { return m_rowActionCaption; }
    bool HasRowAction() const { return static_cast<bool>(m_rowAction); }
    void SetRowAction(std::string caption, std::function<void()> action);
    // The user asked for the row action on the current row.
    void ActivateRow();

private:
    std::vector<GridColumn> m_columns;
    std::vector<GridColumn> m_exportLead;
    GridOptions m_options;
    std::vector<std::string> m_totalFields;
    std::string m_emptyText;
    std::string m_stretchField;
    std::vector<MenuButton> m_menuButtons;
    std::string m_rowActionCaption;
    std::function<void()> m_rowAction;
    DataLink m_link{[this] { Notify(Property::Data); }};
};

// Shows one field of the current row; empty while the table is closed.
class DataText final : public Control {
public:
    explicit DataText(std::string name);
    bool TakesFocus() const override { return false; }

    DataSource* Source() const { return m_link.Source(); }
    void SetSource(DataSource* source, std::string fieldName);
    const std::string& DataField() const { return m_field; }
    std::string Text() const;

private:
    void Refresh();

    std::string m_field;
    std::string m_shown;
    DataLink m_link{[this] { Refresh(); }};
};

enum class NavigateButton { First, Prior, Next, Last };

class Navigator final : public Control {
public:
    explicit Navigator(std::string name);

    DataSource* Source() const { return m_link.Source(); }
    void SetSource(DataSource* source);
    bool ButtonEnabled(NavigateButton b) const;
    void Press(NavigateButton b);

private:
    DataLink m_link{[this] { Notify(Property::Data); }};
};

}  // namespace ui
