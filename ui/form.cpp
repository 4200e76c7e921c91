/*
 * Keeps a form's controls and components, moves the focus among its controls, and carries out
 * showing, closing and freeing. A focus change by click, by tab or by the first Show ends up in
 * SetFocusedControl, which fires the exit and enter handlers and then reports through
 * FocusChanged. Those handlers may move the focus again, so m_focused and m_focusCount are updated
 * before each handler runs, not after. Tab movement and the first Show share one list of tab
 * stops, rebuilt from the control tree at each use.
 */
#include "ui/form.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "ui/application.h"

namespace ui {

namespace {

// Focus-taking tab stops in tab order, depth first: siblings by tab order, ties by position.
void CollectTabStops(const Control& container, std::vector<Control*>& out) {
    std::vector<Control*> children;
    for (const auto& child : container.Children()) {
        children.push_back(child.get());
    }
    std::stable_sort(children.begin(), children.end(), [](const Control* a, const Control* b) {
        return a->TabOrder() < b->TabOrder();
    });
    for (Control* child : children) {
        if (child->CanFocus() && child->TabStop()) {
            out.push_back(child);
        }
        // The descent does not depend on the child being a stop itself: a panel that takes no
        // focus still contributes the controls inside it.
        CollectTabStops(*child, out);
    }
}

// Depth first, each child before its own descendants; the first match wins, and the starting
// control itself is not tested.
Component* FindInTree(const Control& control, const std::string& name) {
    for (const auto& child : control.Children()) {
        if (child->Name() == name) {
            return child.get();
        }
        if (Component* found = FindInTree(*child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

Form::Form(std::string name) : Panel(std::move(name), ControlKind::Form) {
    // A form is its own owner form. It starts hidden, so that the first Show finds it invisible
    // and fires OnShow.
    SetOwnerForm(this);
    SetVisible(false);
}

Size Form::ClientSize() const {
    return m_clientSize ? *m_clientSize : DesignClientSize();
}

void Form::SetClientSize(const Size& size) {
    // An unset size differs from every size, so the first report lays out the children even when
    // it equals the design size.
    if (m_clientSize != size) {
        m_clientSize = size;
        ArrangeChildren();
    }
}

Size Form::DesignClientSize() const {
    return m_designClientSize ? *m_designClientSize : Size{Geometry().width, Geometry().height};
}

void Form::SetDesignClientSize(const Size& size) {
    if (m_designClientSize != size) {
        m_designClientSize = size;
        ArrangeChildren();
    }
}

Size Form::LayoutSize() const {
    const Size client = ClientSize();
    // Each axis is taken by itself: a client area of 300 x 500 with a minimum of 400 x 200 is laid
    // out as 400 x 500.
    return {std::max(client.width, MinSize().width), std::max(client.height, MinSize().height)};
}

Form::~Form() {
    Destroying.Emit();
    Application& app = Application::Instance();
    if (app.ActiveForm() == this) {
        app.SetActiveForm(nullptr);
    }
    if (app.MainForm() == this) {
        app.SetMainForm(nullptr);
    }
    // The focus pointers go first, so that they never point at a freed control. The children are
    // destroyed here rather than by the base destructor, which runs only after m_components is
    // gone; controls may thus still refer to components while they are torn down.
    m_focused = nullptr;
    m_activeControl = nullptr;
    DestroyChildren();
    // Later components refer to earlier ones (a data source to its table): free them backwards.
    while (!m_components.empty()) {
        m_components.pop_back();
    }
}

void Form::RegisterHandler(const std::string& name, AnyHandler handler) {
    m_handlers[name] = std::move(handler);
}

const AnyHandler* Form::FindHandler(const std::string& name) const {
    const auto it = m_handlers.find(name);
    // The pointer leads into the map: it survives the registration of other names, and registering
    // the same name again changes the handler behind it.
    return it == m_handlers.end() ? nullptr : &it->second;
}

void Form::AdoptComponent(std::unique_ptr<Component> component) {
    component->SetOwnerForm(this);
    m_components.push_back(std::move(component));
}

Component* Form::FindComponent(const std::string& name) const {
    // Components are searched before the form's own name and the control tree, so a component
    // hides a control of the same name.
    for (const auto& c : m_components) {
        if (c->Name() == name) {
            return c.get();
        }
    }
    if (name == Name()) {
        return const_cast<Form*>(this);
    }
    return FindInTree(*this, name);
}

void Form::ThrowMissing(const std::string& name) const {
    throw std::logic_error("form " + Name() + " has no component " + name +
                           " of the kind asked for");
}

bool Form::SetFocusedControl(Control* target) {
    if (target == nullptr || target->OwnerForm() != this || !target->CanFocus()) {
        return false;
    }
    if (target == m_focused) {
        return true;
    }
    // Numbers this move. If it is move 5 and a handler starts another, the count becomes 6 and the
    // outer move sees that it is no longer the latest. A nested call that is refused, or that asks
    // for the control already focused, returns before counting and cancels nothing.
    const int move = ++m_focusCount;
    Control* const original = m_focused;
    const auto nested = [&] { return m_focusCount != move; };
    const auto run = [&] {
        // The pointer climbs one level before each exit, so that a move made by an exit
        // handler starts from the container that is being left.
        while (m_focused != nullptr && m_focused != this && !m_focused->Contains(*target)) {
            Control* leaving = m_focused;
            m_focused = leaving->Parent();
            leaving->OnExit.Fire(*leaving);
            if (nested()) {
                return;
            }
        }
        // An exit handler may have disabled the target: the focus then rests where the exits left
        // it.
        if (!target->CanFocus()) {
            return;
        }
        std::vector<Control*> entering;
        // Climbs from the target to the container where the exits stopped, which is not entered
        // again. The list is innermost first, hence the reverse walk below.
        for (Control* c = target; c != nullptr && c != this && c != m_focused; c = c->Parent()) {
            entering.push_back(c);
        }
        for (auto it = entering.rbegin(); it != entering.rend(); ++it) {
            m_focused = *it;
            (*it)->OnEnter.Fire(**it);
            if (nested()) {
                return;
            }
        }
    };
    try {
        run();
    } catch (...) {
        // With no nested move the focus goes back to where it began; after one, the control chosen
        // by the handler keeps it.
        if (!nested()) {
            m_focused = original;
        }
        FocusChanged.Emit(m_focused);
        throw;
    }
    // After a nested move this is a second report: the inner call has already emitted its own.
    FocusChanged.Emit(m_focused);
    return m_focused == target;
}

void Form::SelectNext(bool forward) {
    std::vector<Control*> stops;
    CollectTabStops(*this, stops);
    if (stops.empty()) {
        return;
    }
    const auto current = std::find(stops.begin(), stops.end(), m_focused);
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t index = 0;
    if (current != stops.end()) {
        const std::ptrdiff_t at = current - stops.begin();
        // The added count keeps the index from going negative: with 3 stops, going back from 0
        // gives (-1 % 3 + 3) % 3 = 2. When the focus is on no stop, forward starts at the first
        // and backward at the last.
        index = ((forward ? at + 1 : at - 1) % count + count) % count;
    } else if (!forward) {
        index = count - 1;
    }
    SetFocusedControl(stops[static_cast<std::size_t>(index)]);
}

void Form::UserClick(Control& control) {
    if (!control.IsEffectivelyEnabled() || !control.IsShowing()) {
        return;
    }
    if (control.TakesFocus()) {
        SetFocusedControl(&control);
    } else if (auto* button = dynamic_cast<SpeedButton*>(&control)) {
        button->Click();
    }
}

void Form::Show() {
    if (!Visible()) {
        SetVisible(true);
        OnShow.Fire(*this);
    }
    if (m_style == FormStyle::MdiChild) {
        Application::Instance().SetActiveForm(this);
    }
    if (!m_shownOnce) {
        // Set before the focus moves, so that an enter handler calling Show does not start the
        // initial focusing again.
        m_shownOnce = true;
        Control* first = m_activeControl;
        if (first == nullptr || !first->CanFocus()) {
            std::vector<Control*> stops;
            CollectTabStops(*this, stops);
            first = stops.empty() ? nullptr : stops.front();
        }
        if (first != nullptr) {
            SetFocusedControl(first);
        }
    }
}

void Form::SetWindowState(WindowState state) {
    if (state != m_windowState) {
        m_windowState = state;
        Notify(Property::WindowState);
    }
}

void Form::Close() {
    CloseAction action = m_defaultClose.value_or(
        m_style == FormStyle::MdiChild ? CloseAction::Minimize : CloseAction::Hide);
    // The handler gets the action by reference and may replace it; the switch obeys what it left
    // there.
    OnClose.Fire(*this, action);
    switch (action) {
        case CloseAction::None:
            break;
        case CloseAction::Hide:
            SetVisible(false);
            break;
        case CloseAction::Minimize:
            SetWindowState(WindowState::Minimized);
            break;
        case CloseAction::Free:
            SetVisible(false);
            // A form the application does not own is only hidden. Nothing touches the form after
            // Release.
            if (Application::Instance().Owns(this)) {
                Application::Instance().Release(*this);
            }
            break;
    }
}

void Form::BindEvent(const std::string& eventName, const std::string& handlerName,
                     const AnyHandler& handler) {
    const std::string what = eventName + " of " + Name();
    if (eventName == "OnCreate") {
        BindNamed(OnCreate, handler, handlerName, what);
    } else if (eventName == "OnShow") {
        BindNamed(OnShow, handler, handlerName, what);
    } else if (eventName == "OnClose") {
        BindNamed(OnClose, handler, handlerName, what);
    } else {
        // Not the control events: the focus moves among the controls, never onto the form.
        Component::BindEvent(eventName, handlerName, handler);
    }
}

}  // namespace ui
