#pragma once

// Internal to the Qt layer: one binding per control keeps its widget in step with it.

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "ui/control.h"
#include "ui/event.h"

namespace qtui {

class FormWidget;

namespace detail {

// Listeners on model signals, disconnected together.
class Links final {
public:
    Links() = default;
    ~Links() { Clear(); }
    Links(const Links&) = delete;
    Links& operator=(const Links&) = delete;

    template <class... Args, class F>
    void Connect(ui::Signal<Args...>& signal, F&& listener) {
        const int id = signal.Connect(std::forward<F>(listener));
        m_undo.push_back([&signal, id] { signal.Disconnect(id); });
    }
    void Clear();

private:
    std::vector<std::function<void()>> m_undo;
};

class ControlBinding {
public:
    ControlBinding(FormWidget& owner, ui::Control& control, QWidget* widget);
    virtual ~ControlBinding();
    ControlBinding(const ControlBinding&) = delete;
    ControlBinding& operator=(const ControlBinding&) = delete;

    ui::Control& Control() const { return m_control; }
    QWidget* Widget() const { return m_widget; }
    // The widgets that take the keys and clicks meant for the control.
    virtual std::vector<QWidget*> InputWidgets() const { return {m_widget}; }
    // Controls whose children are laid out inside the widget.
    virtual bool IsContainer() const { return false; }

    // Copies one property (or all) of the control into the widget.
    void Update(ui::Property property);
    void UpdateAll();

protected:
    virtual void Apply(ui::Property property);
    FormWidget& Owner() const { return m_owner; }
    // Receiver of the widget's Qt signals: the connections end with the binding.
    QObject* Context() const { return m_context.get(); }

private:
    FormWidget& m_owner;
    ui::Control& m_control;
    QPointer<QWidget> m_widget;
    std::unique_ptr<QObject> m_context;
};

// The control's font and colours on its widget; what the control leaves at its default the
// widget takes from its parent or the desktop.
void ApplyLook(QWidget& widget, const ui::Control& control);

std::unique_ptr<ControlBinding> MakeBinding(FormWidget& owner, ui::Control& control,
                                            QWidget* parentWidget);

}  // namespace detail
}  // namespace qtui
