#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ui/definition_node.h"
#include "ui/form.h"

namespace ui {

// What a kind's setup may use besides its node while a definition is being built.
class DefinitionContext final {
public:
    explicit DefinitionContext(Form& form) : m_form(form) {}

    Form& TheForm() const { return m_form; }

    // A component built before the node, of type T. A missing or mistyped name is the node's
    // fault, naming the role ("data source") and the name.
    template <class T>
    T& Find(const DefinitionNode& node, const std::string& role, const std::string& name) const {
        if (T* found = m_form.Find<T>(name)) {
            return *found;
        }
        node.Fail("has unknown " + role + " " + name);
    }
    // The handler that the form registered as `name`, for `event` of the node.
    const AnyHandler& Handler(const DefinitionNode& node, const std::string& event,
                              const std::string& name) const;
    // Binds each entry of the node's "events" through `bind`, as the loader binds a
    // component's events.
    void BindEvents(
        DefinitionNode& node,
        const std::function<void(const std::string& event, const std::string& handlerName,
                                 const AnyHandler& handler)>& bind) const;

    // Runs `step` once every node is built: for names that may point forward.
    void Later(std::function<void()> step) { m_later.push_back(std::move(step)); }
    void RunLater();

private:
    Form& m_form;
    std::vector<std::function<void()>> m_later;
};

// Makes a component of a kind under its name.
using KindFactory = std::function<std::unique_ptr<Component>(const std::string& name)>;
// Applies a kind's own properties to a component of the kind: a new one, or one that already
// exists on the form (an inherited node). The loader applies the common control properties
// and binds the events; the setup reads only what the kind adds.
using KindSetup =
    std::function<void(Component& component, DefinitionNode& node, DefinitionContext& context)>;
// Whether a component is of the kind.
using KindTest = std::function<bool(const Component& component)>;

struct Kind {
    KindFactory create;
    KindSetup setup;  // empty: the kind adds no property
    KindTest isA;
};

// The component kinds that a form definition may name, as a value: the loader takes one, so
// each program (or test) decides which kinds its definitions use.
class Kinds final {
public:
    // The kinds of the control model itself: Panel, PageControl, Label, Edit, DateEdit,
    // SpeedButton, DataGrid, DataText, Navigator, Table and DataSource.
    static Kinds BuiltIn();

    // Adds `kind` as `name`. With a `base` (a kind added before), the base's setup runs first,
    // so the new kind takes the base's properties too. A name already taken or an unknown base
    // is a std::logic_error.
    Kinds& Add(const std::string& name, Kind kind, const std::string& base = {});
    // A kind whose components are T, made from their name.
    template <class T>
    Kinds& Add(const std::string& name, KindSetup setup, const std::string& base = {}) {
        return Add<T>(
            name,
            [](const std::string& componentName) -> std::unique_ptr<Component> {
                return std::make_unique<T>(componentName);
            },
            std::move(setup), base);
    }
    // A kind whose components are T, made by `create`: for a component that needs more than
    // its name.
    template <class T>
    Kinds& Add(const std::string& name, KindFactory create, KindSetup setup,
               const std::string& base = {}) {
        return Add(name,
                   Kind{std::move(create), std::move(setup),
                        [](const Component& component) {
                            return dynamic_cast<const T*>(&component) != nullptr;
                        }},
                   base);
    }

    const Kind* Find(const std::string& name) const;
    // The kind of an existing component: the last added that it is of (a derived kind comes
    // after its base), or nullptr.
    const Kind* KindOf(const Component& component) const;

private:
    std::vector<std::pair<std::string, Kind>> m_kinds;
};

}  // namespace ui
