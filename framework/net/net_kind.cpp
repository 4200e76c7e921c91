#include "framework/net/kinds.h"

#include "framework/net/net_connection.h"
#include "framework/services/definition_node.h"

namespace {

void Configure(ui::Component& component, const nlohmann::json& raw, ui::Form&) {
    auto& connection = dynamic_cast<TNetConnection&>(component);
    lvx::DefinitionNode node(raw, "component " + connection.Name());
    if (auto serverName = node.Text("serverName")) {
        connection.SetServerName(std::move(*serverName));
    }
    if (const auto throwException = node.Flag("throwException")) {
        connection.SetThrowException(*throwException);
    }
    node.RefuseUnread({"name", "kind", "inherited", "events"});
}

}  // namespace

namespace lvx {

void RegisterNetKinds() {
    RegisterFrameworkKind<TNetConnection>("TNetConnection", Configure);
}

}  // namespace lvx
