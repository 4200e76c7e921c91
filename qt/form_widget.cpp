#include "qt/form_widget.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTableView>

#include <algorithm>
#include <utility>

#include "qt/bindings.h"
#include "qt/convert.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/form.h"

namespace qtui {

namespace {

ui::WindowState FromQt(Qt::WindowStates state) {
    if (state & Qt::WindowMinimized) {
        return ui::WindowState::Minimized;
    }
    if (state & Qt::WindowMaximized) {
        return ui::WindowState::Maximized;
    }
    return ui::WindowState::Normal;
}

}  // namespace

// The MDI area takes Ctrl+Tab and Ctrl+Shift+Tab from the whole application to switch
// windows; in the grid they are the way out, so the grid's keys are seen first.
class FormWidget::GridKeys final : public QObject {
public:
    explicit GridKeys(FormWidget& owner) : m_owner(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) {
            return false;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = qobject_cast<QWidget*>(watched);
        const bool ctrlTab = (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
                             (key->modifiers() & Qt::ControlModifier);
        return ctrlTab && widget && m_owner.m_form &&
               dynamic_cast<const ui::DataGrid*>(m_owner.ControlFor(widget)) &&
               m_owner.KeyPress(widget, key);
    }

private:
    FormWidget& m_owner;
};

FormWidget::FormWidget(ui::Form& form, QWidget* parent)
    : QWidget(parent),
      m_form(&form),
      m_links(std::make_unique<detail::Links>()),
      m_gridKeys(std::make_unique<GridKeys>(*this)) {
    setObjectName(QString::fromStdString(form.Name()));
    setFocusPolicy(Qt::NoFocus);
    m_byWidget[this] = &form;
    for (const auto& child : form.Children()) {
        Build(*child, this);
    }
    m_links->Connect(form.Changed, [this](ui::Property p) {
        const SyncGuard guard(*this);
        UpdateForm(p);
    });
    m_links->Connect(form.FocusChanged, [this](ui::Control*) { FollowFocus(); });
    m_links->Connect(form.Destroying, [this] { Release(); });
    // Showing a form that already shows only makes it the active one: bring it forward.
    m_links->Connect(ui::Application::Instance().ActiveFormChanged, [this](ui::Form* active) {
        if (active == m_form && m_form->Visible()) {
            const SyncGuard guard(*this);
            ApplyWindow();
        }
    });

    // Second pass: label buddies and the like need every widget in place.
    const SyncGuard guard(*this);
    for (const auto& binding : m_bindings) {
        binding->UpdateAll();
    }
    for (const ui::Property p :
         {ui::Property::Caption, ui::Property::Font, ui::Property::Enabled}) {
        UpdateForm(p);
    }
}

FormWidget::~FormWidget() {
    Detach();
}

void FormWidget::Build(ui::Control& control, QWidget* parentWidget) {
    std::unique_ptr<detail::ControlBinding> owned =
        detail::MakeBinding(*this, control, parentWidget);
    detail::ControlBinding* binding = owned.get();
    m_bindings.push_back(std::move(owned));
    m_byControl[&control] = binding;
    m_byWidget[binding->Widget()] = &control;
    if (control.TakesFocus()) {
        // Qt's own click-to-focus stays off: a click asks the model first (MousePress).
        binding->Widget()->setFocusPolicy(Qt::TabFocus);
        for (QWidget* input : binding->InputWidgets()) {
            m_byWidget[input] = &control;
            WatchFocusable(input);
        }
    } else {
        binding->Widget()->setFocusPolicy(Qt::NoFocus);
    }
    m_links->Connect(control.Changed, [binding](ui::Property p) { binding->Update(p); });
    if (binding->IsContainer()) {
        binding->Widget()->installEventFilter(this);
        for (const auto& child : control.Children()) {
            Build(*child, binding->Widget());
        }
    }
}

void FormWidget::WatchFocusable(QWidget* widget) {
    widget->installEventFilter(this);
}

QWidget* FormWidget::WidgetFor(const ui::Control* control) const {
    if (!control) {
        return nullptr;
    }
    if (control == m_form) {
        return const_cast<FormWidget*>(this);
    }
    const auto it = m_byControl.find(control);
    return it == m_byControl.end() ? nullptr : it->second->Widget();
}

ui::Control* FormWidget::ControlFor(const QWidget* widget) const {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const auto it = m_byWidget.find(w);
        if (it != m_byWidget.end()) {
            return it->second;
        }
        if (w == this) {
            break;
        }
    }
    return nullptr;
}

QWidget* FormWidget::Frame() const {
    return m_frame ? m_frame.data() : const_cast<FormWidget*>(this);
}

void FormWidget::AttachFrame(QWidget* frame) {
    m_frame = frame;
    if (frame != this) {
        frame->installEventFilter(this);
    }
    if (!m_form) {
        return;
    }
    const SyncGuard guard(*this);
    UpdateForm(ui::Property::Caption);
    ApplyFrameGeometry();
    ApplyWindow();
    FollowFocus();
}

void FormWidget::Release() {
    if (!m_form) {
        return;
    }
    Detach();
    QWidget* frame = Frame();
    frame->hide();
    frame->deleteLater();
}

void FormWidget::Detach() {
    m_links->Clear();
    m_bindings.clear();
    m_byControl.clear();
    m_byWidget.clear();
    m_form = nullptr;
}

void FormWidget::RunUserAction(const std::function<void()>& action, Qt::FocusReason reason) {
    if (!m_form) {
        return;
    }
    const QPointer<FormWidget> self(this);
    const Qt::FocusReason outer = std::exchange(m_focusReason, reason);
    ui::Dispatcher::Run(action);
    if (self) {
        FollowFocus();
        m_focusReason = outer;
    }
}

void FormWidget::FollowFocusLater() {
    if (m_followPending) {
        return;
    }
    m_followPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_followPending = false;
            FollowFocus();
        },
        Qt::QueuedConnection);
}

void FormWidget::FollowFocus() {
    if (!m_form) {
        return;
    }
    QWidget* target = WidgetFor(m_form->FocusedControl());
    if (!target || target == this || target->hasFocus()) {
        return;
    }
    const SyncGuard guard(*this);
    target->setFocus(m_focusReason);
}

void FormWidget::UpdateForm(ui::Property p) {
    switch (p) {
        case ui::Property::Caption: {
            const QString caption = QString::fromStdString(m_form->Caption());
            setWindowTitle(caption);
            Frame()->setWindowTitle(caption);
            setAccessibleName(caption.isEmpty() ? QString::fromStdString(m_form->AccessibleName())
                                                : caption);
            break;
        }
        case ui::Property::Geometry:
            ApplyFrameGeometry();
            break;
        case ui::Property::Visible:
        case ui::Property::WindowState:
            ApplyWindow();
            break;
        case ui::Property::Enabled:
            setEnabled(m_form->Enabled());
            break;
        case ui::Property::Font:
        case ui::Property::Color:
            detail::ApplyLook(*this, *m_form);
            break;
        default:
            break;
    }
}

void FormWidget::ApplyFrameGeometry() {
    // The form's least client area: a sub-window cannot be made smaller, and the MDI area
    // scrolls instead.
    setMinimumSize(m_form->MinSize().width, m_form->MinSize().height);
    const QRect rect = ToQRect(m_form->Geometry());
    if (rect.isEmpty()) {
        return;
    }
    QWidget* frame = Frame();
    if (frame != this) {
        // A sub-window: the form's rectangle is its outer one, title bar included.
        if (frame->windowState() == Qt::WindowNoState) {
            frame->setGeometry(rect);
        }
    } else if (isWindow()) {
        move(rect.topLeft());
        resize(rect.size());
    } else {
        resize(rect.size());
    }
}

void FormWidget::ApplyWindow() {
    QWidget* frame = Frame();
    if (!m_form->Visible()) {
        frame->hide();
        return;
    }
    if (frame == this && !isWindow()) {
        show();
        return;
    }
    const bool shown = frame->isVisible();
    switch (m_form->State()) {
        case ui::WindowState::Minimized:
            if (!shown || !frame->isMinimized()) {
                frame->showMinimized();
            }
            break;
        case ui::WindowState::Maximized:
            if (!shown || !frame->isMaximized()) {
                frame->showMaximized();
            }
            break;
        case ui::WindowState::Normal:
            if (!shown || frame->isMinimized() || frame->isMaximized()) {
                frame->showNormal();
            }
            break;
    }
    auto* sub = qobject_cast<QMdiSubWindow*>(frame);
    if (sub && sub->mdiArea()) {
        sub->mdiArea()->setActiveSubWindow(sub);
    } else {
        frame->raise();
        frame->activateWindow();
    }
}

bool FormWidget::eventFilter(QObject* watched, QEvent* event) {
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!m_form || !widget) {
        return QWidget::eventFilter(watched, event);
    }
    if (widget == m_frame && widget != this) {
        return FrameEvent(event);
    }
    switch (event->type()) {
        case QEvent::KeyPress:
            if (QWidget* focused = WidgetFor(m_form->FocusedControl());
                widget == QApplication::focusWidget() && !Syncing() && focused && focused != this &&
                ControlFor(widget) != m_form->FocusedControl()) {
                // The keys are for the control the model holds focused, wherever Qt left its
                // focus: typing reaches the model, never a widget that would show and drop it.
                FollowFocus();
                if (focused->hasFocus()) {
                    QApplication::sendEvent(focused, event);
                }
                return true;
            }
            return KeyPress(widget, static_cast<QKeyEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return MousePress(widget);
        case QEvent::FocusIn:
            if (dynamic_cast<const ui::DataGrid*>(ControlFor(widget))) {
                // Ahead of the filters already installed (the MDI area's), while the grid has it.
                qApp->removeEventFilter(m_gridKeys.get());
                qApp->installEventFilter(m_gridKeys.get());
            }
            return FocusIn(widget, static_cast<QFocusEvent*>(event)->reason());
        case QEvent::FocusOut:
            if (dynamic_cast<const ui::DataGrid*>(ControlFor(widget))) {
                qApp->removeEventFilter(m_gridKeys.get());
            }
            break;
        default:
            break;
    }
    return false;
}

bool FormWidget::event(QEvent* event) {
    if (m_form) {
        if (Frame() == this && isWindow() && FrameEvent(event)) {
            return true;
        }
        switch (event->type()) {
            case QEvent::KeyPress:
                if (KeyPress(this, static_cast<QKeyEvent*>(event))) {
                    return true;
                }
                break;
            case QEvent::FocusIn:
                if (FocusIn(this, static_cast<QFocusEvent*>(event)->reason())) {
                    return true;
                }
                break;
            case QEvent::Resize: {
                // The window's client area is a fact of the desktop: the model lays the form
                // out for it, and the widgets follow.
                ui::Form* form = m_form;
                const ui::Size client{width(), height()};
                ui::Dispatcher::Run([form, client] { form->SetClientSize(client); });
                break;
            }
            default:
                break;
        }
    }
    return QWidget::event(event);
}

bool FormWidget::focusNextPrevChild(bool next) {
    // Tab and Shift+Tab are the model's (KeyPress); Qt's own focus chain never moves the focus.
    return m_form ? true : QWidget::focusNextPrevChild(next);
}

bool FormWidget::FrameEvent(QEvent* event) {
    switch (event->type()) {
        case QEvent::Close: {
            event->ignore();
            ui::Form* form = m_form;
            RunUserAction([form] { form->Close(); });
            return true;
        }
        case QEvent::FocusIn:
            // The sub-window took the focus for itself (restored, activated).
            FollowFocusLater();
            return false;
        case QEvent::WindowStateChange: {
            const ui::WindowState state = FromQt(Frame()->windowState());
            if (!Syncing() && state != m_form->State()) {
                ui::Form* form = m_form;
                RunUserAction([form, state] { form->SetWindowState(state); });
            }
            return false;
        }
        default:
            return false;
    }
}

bool FormWidget::KeyPress(QWidget* widget, QKeyEvent* event) {
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_Escape && modifiers == Qt::NoModifier && m_form->ClosesOnEscape()) {
        ui::Form* form = m_form;
        RunUserAction([form] { form->Close(); });
        return true;
    }
    if ((key != Qt::Key_Tab && key != Qt::Key_Backtab) || (modifiers & Qt::AltModifier)) {
        return false;
    }
    const bool forward = key == Qt::Key_Tab && !(modifiers & Qt::ShiftModifier);
    const bool withCtrl = modifiers & Qt::ControlModifier;
    // The grid keeps Tab for moving between its cells, but never wraps round: from its last
    // cell Tab leaves it forwards, from its first Shift+Tab leaves it backwards, and Ctrl+Tab
    // and Ctrl+Shift+Tab leave it from anywhere. Elsewhere Ctrl+Tab is not ours.
    const auto* grid = dynamic_cast<const ui::DataGrid*>(ControlFor(widget));
    if (grid && grid->Options().tabs) {
        if (!withCtrl && !AtGridEnd(*grid, forward)) {
            return false;
        }
    } else if (withCtrl) {
        return false;
    }
    ui::Form* form = m_form;
    RunUserAction([form, forward] { form->SelectNext(forward); },
                  forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool FormWidget::AtGridEnd(const ui::DataGrid& grid, bool forward) const {
    const auto* view = qobject_cast<const QTableView*>(WidgetFor(&grid));
    const QModelIndex current = view ? view->currentIndex() : QModelIndex();
    if (!current.isValid()) {
        return true;
    }
    const int rows = view->model()->rowCount();
    const int columns = view->model()->columnCount();
    // The columns in the order the user sees them, which he may have changed.
    const int column = view->horizontalHeader()->visualIndex(current.column());
    return forward ? current.row() == rows - 1 && column == columns - 1
                   : current.row() == 0 && column == 0;
}

bool FormWidget::MousePress(QWidget* widget) {
    ui::Control* control = ControlFor(widget);
    if (!control || control == m_form || !control->TakesFocus()) {
        return false;
    }
    ui::Form* form = m_form;
    RunUserAction([form, control] { form->UserClick(*control); });
    // A click on a control that did not get the focus goes no further.
    return !m_form || m_form->FocusedControl() != control;
}

bool FormWidget::FocusIn(QWidget* widget, Qt::FocusReason reason) {
    ui::Control* control = ControlFor(widget);
    if (Syncing() || ui::Dispatcher::Depth() > 0) {
        // Qt moved the focus while the model was busy (a screen brought back by IniProc, a
        // box closed inside a handler): the focus goes where the model holds it once Qt is
        // back in its event loop.
        if (control != m_form->FocusedControl()) {
            FollowFocusLater();
        }
        return false;
    }
    if (!control || control == m_form->FocusedControl()) {
        return false;
    }
    // Qt moved the focus by itself. A label's shortcut or a click the model did not see is
    // the user's move and asks the model. Anything else is Qt's own doing (a window coming
    // back, a sub-window being maximized; the Tab key never gets this far, so a Tab reason
    // here is Qt walking its own focus chain) and gets the focus the model holds.
    const bool moveByUser = reason == Qt::MouseFocusReason || reason == Qt::ShortcutFocusReason;
    if (moveByUser && control != m_form) {
        ui::Form* form = m_form;
        RunUserAction([form, control] { form->SetFocusedControl(control); });
    } else {
        FollowFocus();
    }
    // The focus has gone on elsewhere meanwhile: this focus-in is stale, and the widget must
    // not act on it (an edit would select its text).
    return !widget->hasFocus();
}

FormWidget* BuildFormWidget(ui::Form& form, QWidget* parent) {
    auto* widget = new FormWidget(form, parent);
    widget->AttachFrame(widget);
    return widget;
}

FormWidget* FindFormWidget(const ui::Form& form) {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* formWidget = qobject_cast<FormWidget*>(widget);
        if (formWidget && formWidget->Form() == &form) {
            return formWidget;
        }
    }
    return nullptr;
}

}  // namespace qtui
