#pragma once

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace ui {

// A fault of a form definition. Its text names the node and the property at fault.
class DefinitionError final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Throws a DefinitionError with `message`, marked as a form definition's.
[[noreturn]] void FailDefinition(const std::string& message);

// One node of a form definition, read property by property, as the loader and every kind's
// setup read it. Each property read is marked, so that a property nobody understood (a typo,
// or one this kind has not) is refused by name at the end.
class DefinitionNode final {
public:
    // `what` names the node in errors ("control edtCdFilial").
    DefinitionNode(const nlohmann::json& node, std::string what);

    const std::string& What() const { return m_what; }
    // Names the node better once it is known (a list entry by its name).
    void Describe(std::string what) { m_what = std::move(what); }
    bool Has(const std::string& key) const;
    // Every property of the node, read or not, in the order of the definition.
    std::vector<std::string> Keys() const;

    std::optional<std::string> Text(const std::string& key);
    std::optional<bool> Flag(const std::string& key);
    std::optional<int> Number(const std::string& key);
    std::optional<std::vector<std::string>> Lines(const std::string& key);
    std::string RequiredText(const std::string& key);
    // A text that must be one of `names`; any other is refused by name.
    template <class E>
    std::optional<E> Choice(const std::string& key, const std::map<std::string, E>& names) {
        const std::optional<std::string> text = Text(key);
        if (!text) {
            return std::nullopt;
        }
        const auto found = names.find(*text);
        if (found == names.end()) {
            Fail("has unknown " + key + " '" + *text + "'");
        }
        return found->second;
    }
    // An object property as a node of its own, named "the <key> of <this node>".
    std::optional<DefinitionNode> Object(const std::string& key);
    // A list of objects, each a node of its own.
    std::optional<std::vector<DefinitionNode>> Nodes(const std::string& key);

    // Refuses any property that nobody read.
    void RefuseUnread() const;
    // A DefinitionError: this node's name followed by `problem` ("has no name").
    [[noreturn]] void Fail(const std::string& problem) const;

private:
    const nlohmann::json* Get(const std::string& key, bool (nlohmann::json::*is)() const noexcept,
                              const char* shape);

    const nlohmann::json* m_node;
    std::string m_what;
    std::set<std::string> m_read;
};

}  // namespace ui
