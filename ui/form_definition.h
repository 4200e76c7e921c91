#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/types.h"

namespace ui {

class Component;
class Form;

// Creates a component of a registered kind from its definition node. The factory reads the
// kind's own properties; the loader then applies the common control properties (geometry,
// colours, events, ...) to whatever ui::Control it returns. Other components it resolves by
// name through `form` (those defined earlier are there).
using ComponentFactory = std::function<std::unique_ptr<Component>(const nlohmann::json& node, Form& form)>;
// Applies a registered kind's own properties to a component that already exists on the form
// (an "inherited" node that names the kind).
using ComponentConfigurer = std::function<void(Component& component, const nlohmann::json& node, Form& form)>;

// Makes `kind` usable in definitions; registering a kind again replaces it. The built-in kinds
// cannot be replaced (std::logic_error).
void RegisterComponentKind(const std::string& kind, ComponentFactory factory, ComponentConfigurer configure = {});
bool IsComponentKindRegistered(const std::string& kind);

// Builds a form definition into `form`: its settings, components and controls, with events
// bound to the handlers that the form has registered. Any fault of the definition is a
// std::runtime_error that names the node and the property, kind, parent, event or handler
// at fault.
void LoadFormDefinition(Form& form, const nlohmann::json& definition);
void LoadFormDefinitionText(Form& form, const std::string& jsonText);
void LoadFormDefinitionFile(Form& form, const std::filesystem::path& path);

// A colour as definitions write it: a system colour name ("clInfoBk", "clBtnFace",
// "clWindowText", ...), a named plain colour ("clBlue") or "#RRGGBB".
Color ParseColor(const std::string& text);

}  // namespace ui
