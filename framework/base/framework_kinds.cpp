#include "framework/base/framework_kinds.h"

#include <stdexcept>
#include <string>

#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "framework/db/tadoibquery.h"
#include "framework/net/net_connection.h"
#include "framework/services/messages.h"
#include "ui/datasource.h"
#include "ui/form_definition.h"

namespace {

// Each setup reads only what its kind adds; the loader reads the common properties and the
// events, and a kind with a base gets the base's properties first.

void SetupMessages(ui::Component& component, ui::DefinitionNode& node, ui::DefinitionContext&) {
    if (auto lines = node.Lines("messages")) {
        try {
            dynamic_cast<TMessages&>(component).SetMessages(std::move(*lines));
        } catch (const std::invalid_argument& e) {
            node.Fail(std::string("has messages that cannot be read: ") + e.what());
        }
    }
}

void SetupQuery(ui::Component& component, ui::DefinitionNode& node, ui::DefinitionContext&) {
    if (auto sql = node.Lines("sql")) {
        dynamic_cast<TADOIBQuery&>(component).SetSQL(std::move(*sql));
    }
}

void SetupSearchButton(ui::Component& component, ui::DefinitionNode& node,
                       ui::DefinitionContext& context) {
    auto& button = dynamic_cast<TBtnPesquisa&>(component);
    if (const auto associate = node.Text("associate")) {
        auto* edit = context.TheForm().Find<ui::Edit>(*associate);
        if (edit == nullptr) {
            node.Fail("has associate " + *associate + ", which is no edit defined before it");
        }
        button.SetAssociate(edit);
    }
    if (const auto source = node.Text("dataSource")) {
        button.SetDataSource(&context.Find<ui::DataSource>(node, "data source", *source));
    }
    if (auto title = node.Text("title")) {
        button.SetTitle(std::move(*title));
    }
    if (auto emptyError = node.Text("emptyError")) {
        button.SetEmptyError(std::move(*emptyError));
    }
}

void SetupDateEditPlus(ui::Component& component, ui::DefinitionNode& node, ui::DefinitionContext&) {
    auto& edit = dynamic_cast<TDateEditPlus&>(component);
    if (const auto color = node.Text("validDateColor")) {
        try {
            edit.SetValidDateColor(ui::ParseColor(*color));
        } catch (const std::runtime_error& e) {
            node.Fail(std::string("has a validDateColor that is no colour: ") + e.what());
        }
    }
    if (const auto show = node.Flag("showDia")) {
        edit.SetShowDia(*show);
    }
    if (const auto save = node.Flag("saveTime")) {
        edit.SetSaveTime(*save);
    }
    if (auto names = node.Lines("nomeSemana")) {
        try {
            edit.SetNomeSemana(std::move(*names));
        } catch (const std::invalid_argument& e) {
            node.Fail(std::string("has a nomeSemana that cannot be used: ") + e.what());
        }
    }
}

void SetupConnection(ui::Component& component, ui::DefinitionNode& node, ui::DefinitionContext&) {
    auto& connection = dynamic_cast<TNetConnection&>(component);
    if (auto serverName = node.Text("serverName")) {
        connection.SetServerName(std::move(*serverName));
    }
    if (const auto throwException = node.Flag("throwException")) {
        connection.SetThrowException(*throwException);
    }
}

}  // namespace

namespace lvx {

ui::Kinds FrameworkKinds(const net::TransportFactory& transport) {
    ui::Kinds kinds = ui::Kinds::BuiltIn();
    kinds.Add<TMessages>("TMessages", SetupMessages)
        .Add<TADOIBQuery>("TADOIBQuery", SetupQuery, "Table")
        .Add<TBtnPesquisa>("TBtnPesquisa", SetupSearchButton, "SpeedButton")
        .Add<TDateEditPlus>("TDateEditPlus", SetupDateEditPlus, "DateEdit")
        .Add<TNetConnection>(
            "TNetConnection",
            [transport](const std::string& name) -> std::unique_ptr<ui::Component> {
                return std::make_unique<TNetConnection>(name, transport);
            },
            SetupConnection);
    return kinds;
}

}  // namespace lvx
