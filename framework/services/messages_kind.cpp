#include "framework/services/kinds.h"

#include "framework/services/definition_node.h"
#include "framework/services/messages.h"

namespace {

void Configure(ui::Component& component, const nlohmann::json& raw, ui::Form&) {
    auto& messages = dynamic_cast<TMessages&>(component);
    lvx::DefinitionNode node(raw, "component " + messages.Name());
    if (auto lines = node.Lines("messages")) {
        try {
            messages.SetMessages(std::move(*lines));
        } catch (const std::invalid_argument& e) {
            node.Fail(std::string("has messages that cannot be read: ") + e.what());
        }
    }
    node.RefuseUnread({"name", "kind", "inherited", "events"});
}

}  // namespace

namespace lvx {

void RegisterServicesKinds() {
    RegisterFrameworkKind<TMessages>("TMessages", Configure);
}

}  // namespace lvx
