#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ui/kinds.h"
#include "ui/types.h"

namespace ui {

class Form;

// Builds a form definition into `form`: its settings, components and controls of the kinds in
// `kinds`, with events bound to the handlers that the form has registered. Any fault of the
// definition is a std::runtime_error (a DefinitionError) that names the node and the
// property, kind, parent, event or handler at fault.
void LoadFormDefinition(Form& form, const nlohmann::json& definition, const Kinds& kinds);
void LoadFormDefinitionText(Form& form, const std::string& jsonText, const Kinds& kinds);
void LoadFormDefinitionFile(Form& form, const std::filesystem::path& path, const Kinds& kinds);

// A colour as definitions write it: a system colour name ("clInfoBk", "clBtnFace",
// "clWindowText", ...), a named plain colour ("clBlue") or "#RRGGBB".
Color ParseColor(const std::string& text);

}  // namespace ui
