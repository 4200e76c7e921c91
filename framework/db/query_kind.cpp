#include "framework/db/kinds.h"

#include <map>

#include "framework/db/tadoibquery.h"
#include "framework/services/definition_node.h"

namespace {

ui::FieldType ParseType(lvx::DefinitionNode& node) {
    static const std::map<std::string, ui::FieldType> names = {
        {"Text", ui::FieldType::Text},
        {"Float", ui::FieldType::Float},
        {"Integer", ui::FieldType::Integer},
        {"DateTime", ui::FieldType::DateTime},
        {"Boolean", ui::FieldType::Boolean}};
    const std::string type = node.Text("type").value_or("Text");
    const auto found = names.find(type);
    if (found == names.end()) {
        node.Fail("has unknown field type '" + type + "'");
    }
    return found->second;
}

void Configure(ui::Component& component, const nlohmann::json& raw, ui::Form&) {
    auto& query = dynamic_cast<TADOIBQuery&>(component);
    lvx::DefinitionNode node(raw, "component " + query.Name());
    if (auto sql = node.Lines("sql")) {
        query.SetSQL(std::move(*sql));
    }
    if (auto fields = node.Nodes("fields")) {
        for (lvx::DefinitionNode& field : *fields) {
            ui::FieldDef def;
            def.name = field.RequiredText("name");
            field.Describe("field " + def.name + " of " + node.What());
            def.type = ParseType(field);
            def.size = field.Number("size").value_or(0);
            def.label = field.Text("label").value_or("");
            def.visible = field.Flag("visible").value_or(true);
            def.displayFormat = field.Text("displayFormat").value_or("");
            field.RefuseUnread({});
            if (query.FindField(def.name) != nullptr) {
                node.Fail("declares field " + def.name + " twice");
            }
            query.AddField(def);
        }
    }
    node.RefuseUnread({"name", "kind", "inherited", "events"});
}

}  // namespace

namespace lvx {

void RegisterDbKinds() {
    RegisterFrameworkKind<TADOIBQuery>("TADOIBQuery", Configure);
}

}  // namespace lvx
