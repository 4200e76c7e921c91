#include <QAccessible>
#include <QMdiArea>
#include <QPointer>
#include <QTest>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/config/client_config.h"
#include "qt/form_widget.h"
#include "qt/platform.h"
#include "screen/Cli_Lvx47520.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_app_server.h"
#include "ui/application.h"
#include "ui/dispatcher.h"

namespace {

// The closing screen opened as the host opens it, rendered on Qt. No server answers: the
// names and roles need none.
class ClosingScreen : public ::testing::Test {
protected:
    void SetUp() override {
        ui::Dispatcher::SetErrorDisplay(
            [this](const std::string& text) { errors.push_back(text); });
        ui::Application::Instance().SetPlatform(&platform);
        lvx::ClientConfig config;
        config.appserverPort = ClosedPort();
        lvx::SetCurrentConfig(config);
        ui::Dispatcher::Run([] { CriaFechaCustMedCtbl(); });
        ASSERT_NE(frmFechaCustMedCtbl, nullptr);
        widget = qtui::FindFormWidget(*frmFechaCustMedCtbl);
        ASSERT_NE(widget, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowActive(widget));
    }

    void TearDown() override {
        if (frmFechaCustMedCtbl != nullptr) {
            ui::Application::Instance().Destroy(*frmFechaCustMedCtbl);
        }
        ui::Application::Instance().SetPlatform(nullptr);
        lvx::SetCurrentConfig({});
        ui::Dispatcher::SetErrorDisplay(nullptr);
        EXPECT_TRUE(errors.empty()) << errors.front();
    }

    QAccessibleInterface* Accessible(const std::string& control) const {
        const ui::Control* found = control == frmFechaCustMedCtbl->Name()
                                       ? frmFechaCustMedCtbl
                                       : frmFechaCustMedCtbl->Find<ui::Control>(control);
        return found ? QAccessible::queryAccessibleInterface(widget->WidgetFor(found)) : nullptr;
    }

    qtui::QtPlatform platform;
    QPointer<qtui::FormWidget> widget;
    std::vector<std::string> errors;
};

struct NameCase {
    const char* name;
    const char* accessibleName;
    QAccessible::Role role;
};

void PrintTo(const NameCase& row, std::ostream* os) {
    *os << row.name;
}

class ScreenName : public ClosingScreen, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ScreenName, IsTheHintTheLabelOrTheDefinitionsName) {
    QAccessibleInterface* accessible = Accessible(GetParam().name);
    ASSERT_NE(accessible, nullptr);

    EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), GetParam().accessibleName);
    EXPECT_EQ(accessible->role(), GetParam().role);
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ScreenName,
    ::testing::Values(
        NameCase{"frmFechaCustMedCtbl", "Fechamento de Custo Médio Contábil", QAccessible::Client},
        NameCase{"sbtGeraLote", "Gera Lote Contábil de Saídas", QAccessible::Button},
        NameCase{"sbtDesfazer", "Cancela Lote Contábil de Saídas", QAccessible::Button},
        NameCase{"sbtImprimir", "Imprimir (Ctrl+P)", QAccessible::Button},
        NameCase{"sbtAjuda", "Ajuda", QAccessible::Button},
        NameCase{"sbtFechar", "Fechar", QAccessible::Button},
        NameCase{"sbtVerificar", "Verificar (F5)", QAccessible::Button},
        NameCase{"sbtExportar", "Exportar planilha (Ctrl+Shift+E)", QAccessible::Button},
        NameCase{"btpPesqFilial", "Pesquisar", QAccessible::Button},
        NameCase{"edtCdFilial", "Filial", QAccessible::EditableText},
        NameCase{"edtNmFilial", "Nome da Filial", QAccessible::EditableText},
        NameCase{"depData", "Data", QAccessible::EditableText},
        NameCase{"edtLote", "Lote", QAccessible::EditableText},
        NameCase{"lblFilial", "Filial", QAccessible::StaticText},
        NameCase{"lblCodTela", "Lvx47520", QAccessible::StaticText},
        NameCase{"panMenu", "Barra de ferramentas", QAccessible::Grouping},
        NameCase{"panFilial", "Filial e Data", QAccessible::Grouping},
        NameCase{"panLote", "Lote Contábil", QAccessible::Grouping},
        NameCase{"pgcPadrao", "Produtos do fechamento", QAccessible::Grouping},
        NameCase{"dbgPadrao", "Produtos", QAccessible::Table},
        NameCase{"panNavigator", "Status e navegação", QAccessible::Grouping},
        NameCase{"dbtNome", "Status", QAccessible::StaticText},
        NameCase{"dbnPadrao", "Navegador", QAccessible::ToolBar}),
    lvx::test::CaseName());

// Every widget; the grid's cells and headers are no widgets and are read through its table
// interface.
void CollectUnnamed(QAccessibleInterface* node, std::vector<std::string>& unnamed) {
    if (node->object() == nullptr) {
        return;
    }
    if (node->text(QAccessible::Name).isEmpty()) {
        unnamed.push_back(node->object()->objectName().toStdString());
    }
    for (int i = 0; i < node->childCount(); ++i) {
        CollectUnnamed(node->child(i), unnamed);
    }
}

TEST_F(ClosingScreen, EveryWidgetOfTheScreenHasAName) {
    std::vector<std::string> unnamed;
    CollectUnnamed(QAccessible::queryAccessibleInterface(widget), unnamed);

    EXPECT_EQ(unnamed, std::vector<std::string>{});
}

TEST_F(ClosingScreen, TheNavigatorsButtonsAreNamedInOrder) {
    QAccessibleInterface* navigator = Accessible("dbnPadrao");
    ASSERT_NE(navigator, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < navigator->childCount(); ++i) {
        EXPECT_EQ(navigator->child(i)->role(), QAccessible::Button);
        names.push_back(navigator->child(i)->text(QAccessible::Name).toStdString());
    }

    EXPECT_EQ(names, (std::vector<std::string>{"Primeiro", "Anterior", "Próximo", "Último"}));
}

TEST_F(ClosingScreen, StatesAreTheModels) {
    EXPECT_TRUE(Accessible("edtCdFilial")->state().focused);
    EXPECT_FALSE(Accessible("depData")->state().focused);
    for (const char* locked : {"sbtGeraLote", "sbtDesfazer", "edtLote", "lblLote", "edtNmFilial"}) {
        EXPECT_TRUE(Accessible(locked)->state().disabled) << locked;
    }
    EXPECT_TRUE(Accessible("sbtGeraLote")->actionInterface()->actionNames().isEmpty());
    EXPECT_EQ(Accessible("sbtVerificar")->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    EXPECT_EQ(Accessible("sbtVerificar")
                  ->actionInterface()
                  ->keyBindingsForAction(QAccessibleActionInterface::pressAction()),
              QStringList{"F5"});
}

}  // namespace
