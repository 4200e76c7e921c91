#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/form.h"
#include "ui/form_definition.h"

namespace lvx {

// The kind-specific properties of a form-definition node, as the framework's component
// kinds read them. Every fault is a std::runtime_error that names the node and the property
// (the loader adds the definition's own context around it).
class DefinitionNode final {
public:
    DefinitionNode(const nlohmann::json& node, std::string what);

    const std::string& What() const { return m_what; }
    // Names the node better once it is known (a list entry by its name).
    void Describe(std::string what) { m_what = std::move(what); }

    std::optional<std::string> Text(const std::string& key);
    std::optional<bool> Flag(const std::string& key);
    std::optional<int> Number(const std::string& key);
    std::optional<std::vector<std::string>> Lines(const std::string& key);
    // A list of objects, each handed out as a node of its own.
    std::optional<std::vector<DefinitionNode>> Nodes(const std::string& key);
    std::string RequiredText(const std::string& key);

    // For kinds that know every property of their node: refuses any property read neither
    // here nor named in `handledByTheLoader`.
    void RefuseUnread(std::initializer_list<const char*> handledByTheLoader) const;

    [[noreturn]] void Fail(const std::string& problem) const;

private:
    const nlohmann::json* Get(const std::string& key, bool (nlohmann::json::*is)() const noexcept,
                              const char* shape);

    const nlohmann::json* m_node;
    std::string m_what;
    std::set<std::string> m_read;
};

// Registers a framework kind whose factory makes a T under the node's name and then applies
// `configure`, which inherited nodes of the kind get too. The libraries that register kinds
// never unload (linked with -z nodelete), so the registry never holds code that has gone.
template <class T>
void RegisterFrameworkKind(const std::string& kind, ui::ComponentConfigurer configure) {
    ui::RegisterComponentKind(
        kind,
        [configure](const nlohmann::json& raw, ui::Form& form) -> std::unique_ptr<ui::Component> {
            auto component = std::make_unique<T>(raw.at("name").get<std::string>());
            configure(*component, raw, form);
            return component;
        },
        configure);
}

}  // namespace lvx
