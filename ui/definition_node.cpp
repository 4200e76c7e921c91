#include "ui/definition_node.h"

#include <utility>

#include <nlohmann/json.hpp>

namespace ui {

using nlohmann::json;

void FailDefinition(const std::string& message) {
    throw DefinitionError("form definition: " + message);
}

DefinitionNode::DefinitionNode(const json& node, std::string what)
    : m_node(&node), m_what(std::move(what)) {
    if (!node.is_object()) {
        Fail("is not an object");
    }
}

void DefinitionNode::Fail(const std::string& problem) const {
    FailDefinition(m_what + " " + problem);
}

bool DefinitionNode::Has(const std::string& key) const {
    return m_node->contains(key);
}

std::vector<std::string> DefinitionNode::Keys() const {
    std::vector<std::string> keys;
    for (const auto& [key, value] : m_node->items()) {
        keys.push_back(key);
    }
    return keys;
}

const json* DefinitionNode::Get(const std::string& key, bool (json::*is)() const noexcept,
                                const char* shape) {
    const auto it = m_node->find(key);
    if (it == m_node->end()) {
        return nullptr;
    }
    m_read.insert(key);
    if (!((*it).*is)()) {
        Fail("has property '" + key + "' that is not " + shape);
    }
    return &*it;
}

std::optional<std::string> DefinitionNode::Text(const std::string& key) {
    const json* value = Get(key, &json::is_string, "a text");
    return value ? std::optional(value->get<std::string>()) : std::nullopt;
}

std::optional<bool> DefinitionNode::Flag(const std::string& key) {
    const json* value = Get(key, &json::is_boolean, "true or false");
    return value ? std::optional(value->get<bool>()) : std::nullopt;
}

std::optional<int> DefinitionNode::Number(const std::string& key) {
    const json* value = Get(key, &json::is_number_integer, "a whole number");
    return value ? std::optional(value->get<int>()) : std::nullopt;
}

std::optional<std::vector<std::string>> DefinitionNode::Lines(const std::string& key) {
    const json* value = Get(key, &json::is_array, "a list of texts");
    if (value == nullptr) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (const json& line : *value) {
        if (!line.is_string()) {
            Fail("has property '" + key + "' that is not a list of texts");
        }
        lines.push_back(line.get<std::string>());
    }
    return lines;
}

std::string DefinitionNode::RequiredText(const std::string& key) {
    std::optional<std::string> value = Text(key);
    if (!value) {
        Fail("has no " + key);
    }
    return *value;
}

std::optional<DefinitionNode> DefinitionNode::Object(const std::string& key) {
    const json* value = Get(key, &json::is_object, "an object");
    if (value == nullptr) {
        return std::nullopt;
    }
    return DefinitionNode(*value, "the " + key + " of " + m_what);
}

std::optional<std::vector<DefinitionNode>> DefinitionNode::Nodes(const std::string& key) {
    const json* value = Get(key, &json::is_array, "a list");
    if (value == nullptr) {
        return std::nullopt;
    }
    std::vector<DefinitionNode> nodes;
    for (const json& item : *value) {
        nodes.emplace_back(item, "an entry of '" + key + "' of " + m_what);
    }
    return nodes;
}

void DefinitionNode::RefuseUnread() const {
    for (const auto& [key, value] : m_node->items()) {
        if (m_read.count(key) == 0) {
            Fail("has unknown property '" + key + "'");
        }
    }
}

}  // namespace ui
