#pragma once

#include <string>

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

private:
    std::string m_name;
    Form* m_form = nullptr;
};

}  // namespace ui
