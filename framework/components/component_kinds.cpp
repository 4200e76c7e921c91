#include "framework/components/kinds.h"

#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "framework/services/definition_node.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/form_definition.h"

namespace {

// The loader applies the common control properties and binds the events; these read only
// what the kind adds.
void ConfigureSearch(ui::Component& component, const nlohmann::json& raw, ui::Form& form) {
    auto& button = dynamic_cast<TBtnPesquisa&>(component);
    lvx::DefinitionNode node(raw, "control " + button.Name());
    if (const auto associate = node.Text("associate")) {
        auto* edit = form.Find<ui::Edit>(*associate);
        if (edit == nullptr) {
            node.Fail("has associate " + *associate + ", which is no edit defined before it");
        }
        button.SetAssociate(edit);
    }
    if (const auto source = node.Text("dataSource")) {
        auto* found = form.Find<ui::DataSource>(*source);
        if (found == nullptr) {
            node.Fail("has unknown data source " + *source);
        }
        button.SetDataSource(found);
    }
    if (auto title = node.Text("title")) {
        button.SetTitle(std::move(*title));
    }
    if (auto emptyError = node.Text("emptyError")) {
        button.SetEmptyError(std::move(*emptyError));
    }
}

void ConfigureDate(ui::Component& component, const nlohmann::json& raw, ui::Form&) {
    auto& edit = dynamic_cast<TDateEditPlus&>(component);
    lvx::DefinitionNode node(raw, "control " + edit.Name());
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

}  // namespace

namespace lvx {

void RegisterComponentsKinds() {
    RegisterFrameworkKind<TBtnPesquisa>("TBtnPesquisa", ConfigureSearch);
    RegisterFrameworkKind<TDateEditPlus>("TDateEditPlus", ConfigureDate);
}

}  // namespace lvx
