#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"
#include "ui/event.h"
#include "ui/handler.h"
#include "ui/types.h"

namespace ui {

class Field;
class Table;
class DataSource;

enum class FormStyle { Normal, MdiChild, MdiForm };

// A top-level window: the root of a control tree, owner of its non-visual components, and
// the focus manager of its controls.
class Form : public Panel {
public:
    explicit Form(std::string name);
    ~Form() override;

    const std::string& Caption() const { return Panel::Caption(); }
    FormStyle Style() const { return m_style; }
    void SetStyle(FormStyle style) { m_style = style; }
    // The height of the default font's characters in pixels at 96 dpi, for the rendering.
    int TextHeight() const { return m_textHeight; }
    void SetTextHeight(int height) { m_textHeight = height; }

    // The form's controls are laid out in its client area, whose origin is the origin of their
    // geometry. The rendering reports the client area of the form's window as it changes; until
    // it does, the area has the design size. At least the minimum size is laid out: a window
    // smaller than that shows part of the form.
    Size ClientSize() const;
    void SetClientSize(const Size& size);
    // The client size the form's controls were placed for; by default the geometry's size.
    Size DesignClientSize() const;
    void SetDesignClientSize(const Size& size);
    int BorderWidth() const override { return 0; }

    // Handlers by name, for the definition to bind. Registering a name twice replaces it.
    void RegisterHandler(const std::string& name, AnyHandler handler);
    const AnyHandler* FindHandler(const std::string& name) const;

    // Non-visual components (tables, data sources, framework components).
    template <class T>
    T& AddComponent(std::unique_ptr<T> component) {
        T& ref = *component;
        AdoptComponent(std::move(component));
        return ref;
    }
    // Any owned component or control by name; nullptr when there is none.
    Component* FindComponent(const std::string& name) const;
    template <class T>
    T* Find(const std::string& name) const {
        return dynamic_cast<T*>(FindComponent(name));
    }
    // As Find, but a missing or mistyped name is a std::logic_error naming it.
    template <class T>
    T& Get(const std::string& name) const {
        if (T* c = Find<T>(name)) {
            return *c;
        }
        ThrowMissing(name);
    }

    Control* FocusedControl() const { return m_focused; }
    // The control that gets the focus when the form is shown.
    Control* ActiveControl() const { return m_activeControl; }
    void SetActiveControl(Control* c) { m_activeControl = c; }

    // Moves the focus: the exit of the control that had it, then the exits of each
    // container it leaves (inside out), then the enters of the containers it enters
    // (outside in) and of the control itself. A handler in the chain that moves the focus
    // itself cancels the rest of the move; an exception from a handler stops the move and
    // propagates (the focus stays where the chain left it: with the control a handler gave
    // it to, or else where it was). FocusChanged follows every move that ran. Returns whether
    // the focus ended on `target`: false when it cannot take the focus or a handler sent it
    // elsewhere.
    bool SetFocusedControl(Control* target);
    // Tab / Shift+Tab: the next control that can take the focus and is a tab stop, in tab
    // order depth first, wrapping around.
    void SelectNext(bool forward = true);
    // A click by the user: focus-taking controls get the focus first; speed buttons are
    // pressed without any focus event.
    void UserClick(Control& control);

    bool Showing() const { return Visible(); }
    void Show();  // visible, active, and focus to the active control the first time
    WindowState State() const { return m_windowState; }
    void SetWindowState(WindowState state);
    // Runs the close handler with the default close action (Hide for plain forms, Minimize
    // for MDI children unless SetDefaultCloseAction says otherwise) and carries it out; Free
    // releases the form through the application once the current action has finished.
    void Close();
    void SetDefaultCloseAction(CloseAction a) { m_defaultClose = a; }
    // Whether Esc closes the form, as it does a window that only shows something.
    bool ClosesOnEscape() const { return m_closesOnEscape; }
    void SetClosesOnEscape(bool closes) { m_closesOnEscape = closes; }

    Event<Component&> OnCreate;
    Event<Component&> OnShow;
    Event<Component&, CloseAction&> OnClose;

    Signal<Control*> FocusChanged;  // the rendering follows the model's focus
    Signal<> Destroying;            // from the destructor, before its controls and components go

    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const AnyHandler& handler) override;

protected:
    Size LayoutSize() const override;
    Size DesignSize() const override { return DesignClientSize(); }

private:
    void AdoptComponent(std::unique_ptr<Component> component);
    [[noreturn]] void ThrowMissing(const std::string& name) const;

    FormStyle m_style = FormStyle::Normal;
    int m_textHeight = 0;
    std::optional<Size> m_clientSize;        // unset: the design size
    std::optional<Size> m_designClientSize;  // unset: the geometry's size
    std::map<std::string, AnyHandler> m_handlers;
    std::vector<std::unique_ptr<Component>> m_components;
    Control* m_focused = nullptr;
    Control* m_activeControl = nullptr;
    int m_focusCount = 0;
    bool m_shownOnce = false;
    WindowState m_windowState = WindowState::Normal;
    std::optional<CloseAction> m_defaultClose;  // unset: by the form style
    bool m_closesOnEscape = false;
};

}  // namespace ui
