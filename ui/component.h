#pragma once

#include <string>

#include "ui/handler.h"

namespace ui {

class Form;

// Anything a form owns and a definition names: controls, tables, data sources and the
// framework's non-visual components. Handlers receive their sender as a Component.
class Component {
public:
    explicit Component(std::string name) : m_name(std::move(name)) {}
    virtual ~Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;

    const std::string& Name() const { return m_name; }

    // The form that owns the component; set when the form adopts it.
    Form* OwnerForm() const { return m_form; }
    void SetOwnerForm(Form* form) { m_form = form; }

    // Binds the event that a definition calls `eventName` (e.g. "OnExit") to a handler. An
    // event this kind does not have, or a handler of the wrong shape, is a std::runtime_error
    // naming it. Each kind handles its own events and hands the rest to its base.
    virtual void BindEvent(const std::string& eventName, const std::string& handlerName,
                           const AnyHandler& handler);

private:
    std::string m_name;
    Form* m_form = nullptr;
};

}  // namespace ui
