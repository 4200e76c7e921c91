#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "ui/control.h"

namespace ui {
class Form;
}

namespace qtui {

namespace detail {
class ControlBinding;
class Links;
}  // namespace detail

// The widget tree of one ui::Form. It shows what the model holds and hands every user action
// to the model through ui::Dispatcher::Run; the model decides, the widgets follow.
//
// The form's frame is the window that carries it: the widget itself when it is a top-level
// window, or the MDI sub-window it was put into (AttachFrame). Close requests and window
// state changes of the frame go to the form. When the form is destroyed the widget lets go
// of it and deletes its frame.
class FormWidget final : public QWidget {
    Q_OBJECT

public:
    explicit FormWidget(ui::Form& form, QWidget* parent = nullptr);
    ~FormWidget() override;

    // nullptr once the form is gone.
    ui::Form* Form() const { return m_form; }

    QWidget* WidgetFor(const ui::Control* control) const;
    ui::Control* ControlFor(const QWidget* widget) const;  // the widget or its nearest owner

    QWidget* Frame() const;
    void AttachFrame(QWidget* frame);

    // Stops following the form and schedules the frame's deletion.
    void Release();

    // For the bindings: an action of the user, run through the dispatcher; afterwards the Qt
    // focus goes where the model holds it. A focus move the action makes reaches the widget
    // with `reason` (Tab selects an edit's text, as Qt does).
    void RunUserAction(const std::function<void()>& action,
                       Qt::FocusReason reason = Qt::OtherFocusReason);
    // For the bindings: true while model changes are being copied into widgets, so that the
    // widget signals they raise are not taken for the user's.
    bool Syncing() const { return m_syncing > 0; }
    // Gives the Qt focus to the widget of the model's focused control.
    void FollowFocus();
    // The same, once Qt is back in its event loop.
    void FollowFocusLater();

    class SyncGuard final {
    public:
        explicit SyncGuard(FormWidget& owner) : m_owner(owner) { ++m_owner.m_syncing; }
        ~SyncGuard() { --m_owner.m_syncing; }
        SyncGuard(const SyncGuard&) = delete;
        SyncGuard& operator=(const SyncGuard&) = delete;

    private:
        FormWidget& m_owner;
    };

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void Build(ui::Control& control, QWidget* parentWidget);
    void WatchFocusable(QWidget* widget);
    void UpdateForm(ui::Property p);
    void ApplyWindow();
    void ApplyFrameGeometry();
    bool FrameEvent(QEvent* event);
    bool KeyPress(QWidget* widget, QKeyEvent* event);
    // Whether Tab (forward) or Shift+Tab from the grid's current cell would wrap round.
    bool AtGridEnd(const ui::DataGrid& grid, bool forward) const;
    bool MousePress(QWidget* widget);
    bool FocusIn(QWidget* widget, Qt::FocusReason reason);
    void Detach();

    class GridKeys;

    ui::Form* m_form;
    QPointer<QWidget> m_frame;
    std::unique_ptr<detail::Links> m_links;
    std::vector<std::unique_ptr<detail::ControlBinding>> m_bindings;
    std::map<const ui::Control*, detail::ControlBinding*> m_byControl;
    std::map<const QWidget*, ui::Control*> m_byWidget;
    int m_syncing = 0;
    Qt::FocusReason m_focusReason = Qt::OtherFocusReason;
    std::unique_ptr<GridKeys> m_gridKeys;
    bool m_followPending = false;
};

// Builds the widget tree of `form`; the widget shows and hides with the form.
FormWidget* BuildFormWidget(ui::Form& form, QWidget* parent = nullptr);

// The live widget of `form`, if one was built.
FormWidget* FindFormWidget(const ui::Form& form);

}  // namespace qtui
