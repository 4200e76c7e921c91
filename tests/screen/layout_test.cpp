#include <gtest/gtest.h>

#include <algorithm>
#include <locale>

#include <nlohmann/json.hpp>

#include "framework/base/framework_kinds.h"
#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "framework/db/tadoibquery.h"
#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "screen/screen_definition.h"
#include "tests/screen/screen_fixture.h"
#include "ui/datasource.h"
#include "ui/form_definition.h"
#include "ui/format.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

using Layout = ScreenTest;

struct FieldCase {
    const char* name;
    ui::FieldType type;
    int size;
    const char* label;
    bool visible;
};

TEST_F(Layout, ClosingListDeclaresItsSeventeenFields) {
    using T = ui::FieldType;
    const FieldCase expected[] = {
        {"CDFILIAL", T::Text, 4, "CDFILIAL", false},
        {"NMFILIAL", T::Text, 30, "Filial", false},
        {"DTCOMPCTBL", T::DateTime, 0, "DTCOMPCTBL", false},
        {"CDPRODUTO", T::Text, 10, "CDPRODUTO", false},
        {"NMPRODUTO", T::Text, 50, "Produto", true},
        {"QTSALDOINI", T::Float, 0, "Quantidade Inicial", true},
        {"VRSALDOINI", T::Float, 0, "Saldo Inicial", true},
        {"QTTOTALENTR", T::Float, 0, "Quantidade Entradas", true},
        {"VRTOTALENTR", T::Float, 0, "Valor Entradas", true},
        {"VRCUSTOCTBL", T::Float, 0, "Custo Médio", true},
        {"QTTOTALSAID", T::Float, 0, "Quantidade Saídas", true},
        {"VRSAIDAS", T::Float, 0, "Valor Saídas", true},
        {"QTSALDOFIN", T::Float, 0, "Quantidade Final", true},
        {"VRSALDOFIN", T::Float, 0, "Saldo Final", true},
        {"STATUS", T::Text, 8, "STATUS", false},
        {"CDEMPRESA", T::Text, 2, "CDEMPRESA", false},
        {"CDLOTE", T::Text, 20, "CDLOTE", false},
    };
    const auto& fields = Screen().cdsFechaCustMedCtbl().Fields();
    ASSERT_EQ(fields.size(), std::size(expected));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const ui::Field& f = *fields[i];
        EXPECT_EQ(f.Name(), expected[i].name);
        EXPECT_EQ(f.Def().type, expected[i].type);
        EXPECT_EQ(f.Def().size, expected[i].size);
        EXPECT_EQ(f.Label(), expected[i].label);
        EXPECT_EQ(f.Def().visible, expected[i].visible);
        EXPECT_EQ(f.Def().displayFormat, f.Def().type == T::Float ? "#,##0.00" : "");
    }
    EXPECT_FALSE(Screen().cdsVdLote().HasDeclaredFields());
}

TEST_F(Layout, GridShowsTheTenColumnsInOrder) {
    const std::pair<const char*, int> columns[] = {
        {"Produto", 216},           {"Quantidade Inicial", 92},
        {"Saldo Inicial", 65},      {"Quantidade Entradas", 106},
        {"Valor Entradas", 81},     {"Custo Médio", -1},
        {"Quantidade Saídas", 101}, {"Valor Saídas", 69},
        {"Quantidade Final", 88},   {"Saldo Final", 60}};
    const ui::DataGrid& grid = Screen().dbgPadrao();
    ASSERT_EQ(grid.Columns().size(), std::size(columns));
    for (std::size_t i = 0; i < grid.Columns().size(); ++i) {
        EXPECT_EQ(grid.ColumnTitle(static_cast<int>(i)), columns[i].first);
        EXPECT_EQ(grid.Columns()[i].width, columns[i].second) << columns[i].first;
    }
    EXPECT_FALSE(grid.Options().editing);
    EXPECT_FALSE(grid.Options().indicator);
    EXPECT_TRUE(grid.Options().alwaysShowSelection);
    EXPECT_TRUE(grid.Options().columnMove);
    EXPECT_TRUE(grid.Options().columnResize);
}

struct LocaleCase {
    const char* name;
    const char* locale;
    std::vector<std::string> cells;  // VRSALDOINI of 1234.5, 0, -0.005 and 1234567.891
};

class FloatDisplay : public ScreenTest, public testing::WithParamInterface<LocaleCase> {};

TEST_P(FloatDisplay, UsesTheUserLocaleSeparators) {
    const std::locale before = ui::UserLocale();
    ui::SetUserLocale(std::locale(GetParam().locale));
    proto::Table table = ClosingTable({{"A"}, {"B"}, {"C"}, {"D"}});
    const double values[] = {1234.5, 0, -0.005, 1234567.891};
    for (std::size_t i = 0; i < 4; ++i) {
        table.rows[i][6] = values[i];
    }
    Answer("GetFechamentos", table);
    Click(Screen().sbtVerificar());
    EXPECT_EQ(GridColumn(2), GetParam().cells);
    ui::SetUserLocale(before);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, FloatDisplay,
    testing::Values(
        LocaleCase{"pt_BR", "pt_BR.UTF-8", {"1.234,50", "0,00", "-0,01", "1.234.567,89"}},
        LocaleCase{"en_US", "en_US.UTF-8", {"1,234.50", "0.00", "-0.01", "1,234,567.89"}}),
    lvx::test::CaseName());

TEST_F(Layout, EditsRefuseTextPastTheirMaximumLength) {
    Type(Screen().edtCdFilial(), "0001");
    Type(Screen().edtCdFilial(), "00012");
    EXPECT_EQ(Screen().edtCdFilial().Text(), "0001");

    const std::string twenty(20, 'L');
    ui::Edit& lote = Screen().edtLote();
    lote.SetEnabled(true);
    EXPECT_TRUE(lote.UserEdit(twenty));
    EXPECT_FALSE(lote.UserEdit(twenty + "X"));
    EXPECT_EQ(lote.Text(), twenty);
}

TEST_F(Layout, MessageTableAnswersByKey) {
    const std::pair<const char*, const char*> entries[] = {
        {"Excl", "Confirma exclusão?"},
        {"FILI_INF", "Filial deve ser informada."},
        {"FILI_N_CAD", "Filial não cadastrada."},
        {"CDS_VAZIO", "Operação cancelada. Não existem produtos cadastrados na data informada."},
        {"OP_SECESS", "Operação realizada com sucesso."},
        {"LOT_CAD", "Lote já cadastrado."},
        {"LOT_INF", "Lote deve ser informado."},
        {"LOTE_GER", "Status - Lote Contábil gerado e ainda não contabilizado"},
        {"LOTE_CONT", "Status - Lote Contábil contabilizado"},
        {"LOTE_N_CONT", "Status - Não Contabilizado"},
        {"OP_N_PERMIT", "Operação não permitida. Lote Contábil já foi contabilizado."}};
    for (const auto& [key, text] : entries) {
        EXPECT_EQ(Screen().msgPadrao().Msg(key), text);
    }
    EXPECT_EQ(Screen().msgPadrao().Messages().size(), std::size(entries));
    EXPECT_THROW(Screen().msgPadrao().Msg("LOTE_X"), std::logic_error);
}

TEST_F(Layout, BranchLookupHoldsItsQueryAndFields) {
    const std::vector<std::string> sql = {
        "SELECT CDFILIAL, NMFILIAL, CDEMPRESA", "  FROM FILIAL",
        " WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", " ORDER BY CDFILIAL", " "};
    TADOIBQuery& query = Screen().qryFilial();
    EXPECT_EQ(query.SQL(), sql);
    EXPECT_FALSE(query.Active());
    ASSERT_EQ(query.Fields().size(), 3u);
    EXPECT_EQ(query.FieldByName("CDFILIAL").Label(), "Código");
    EXPECT_EQ(query.FieldByName("NMFILIAL").Def().size, 40);
    EXPECT_FALSE(query.FieldByName("CDEMPRESA").Def().visible);
    EXPECT_EQ(Screen().btpPesqFilial().Title(), "Filial");
}

TEST_F(Layout, ConnectionKeepsItsStoredSettings) {
    const TNetConnection& net = Screen().netFechaCustMedCtbl();
    EXPECT_EQ(net.ServerName(), "Lvx47520.rdmFechaCustMedCtbl");
    EXPECT_FALSE(net.ThrowException());
    EXPECT_TRUE(net.Connected());
}

TEST_F(Layout, StateAtOpening) {
    TfrmFechaCustMedCtbl& s = Screen();
    EXPECT_EQ(s.Caption(), "Fechamento de Custo Médio Contábil");
    EXPECT_EQ(s.lblCodTela().Caption(), "Lvx47520");
    EXPECT_EQ(s.Geometry(), (ui::Rect{191, 107, 784, 492}));
    EXPECT_FALSE(s.cdsFechaCustMedCtbl().Active());
    EXPECT_FALSE(s.sbtGeraLote().Enabled());
    EXPECT_FALSE(s.sbtDesfazer().Enabled());
    EXPECT_FALSE(s.lblLote().Enabled());
    EXPECT_FALSE(s.sbtImprimir().Enabled());
    EXPECT_EQ(s.edtCdFilial().Text(), "");
    EXPECT_EQ(s.edtLote().Text(), "");
    EXPECT_EQ(FocusedName(), "edtCdFilial");
    // The first focus entered the selection panel, which locks the batch panel.
    EXPECT_FALSE(s.edtLote().Enabled());
    EXPECT_EQ(s.panMenu().Children()[0]->Name(), "sbtGeraLote");
    EXPECT_EQ(s.panMenu().Children()[1]->Name(), "sbtDesfazer");
}

const std::vector<std::string> kHandlers = {"FormCreate",
                                            "FormClose",
                                            "cdsFechaCustMedCtblSTATUSGetText",
                                            "dtsFechaCustMedCtblStateChange",
                                            "netFechaCustMedCtblBeforeConnect",
                                            "sbtGeraLoteClick",
                                            "sbtDesfazerClick",
                                            "panFilialEnter",
                                            "panFilialExit",
                                            "edtCdFilialChange",
                                            "edtCdFilialExit",
                                            "btpPesqFilialBeforePesq",
                                            "btpPesqFilialAfterPesq",
                                            "depDataExit",
                                            "edtLoteExit"};

void CollectHandlers(const nlohmann::json& node, std::vector<std::string>& handlers) {
    if (node.contains("events")) {
        for (const auto& [event, handler] : node["events"].items()) {
            handlers.push_back(handler.get<std::string>());
        }
    }
    if (node.contains("fields")) {
        for (const auto& field : node["fields"]) {
            CollectHandlers(field, handlers);
        }
    }
}

TEST(LayoutDefinition, EveryEventIsBoundToItsHandler) {
    const auto definition = nlohmann::json::parse(lvx::screen::kDefinition);
    std::vector<std::string> handlers;
    CollectHandlers(definition["form"], handlers);
    for (const auto& node : definition["components"]) {
        CollectHandlers(node, handlers);
    }
    for (const auto& node : definition["controls"]) {
        CollectHandlers(node, handlers);
    }
    std::vector<std::string> expected = kHandlers;
    std::sort(handlers.begin(), handlers.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(handlers, expected);
}

TEST(LayoutDefinition, AnUnknownHandlerIsRefusedByName) {
    auto definition = nlohmann::json::parse(lvx::screen::kDefinition);
    for (auto& node : definition["controls"]) {
        if (node["name"] == "edtLote") {
            node["events"]["OnExit"] = "edtLoteSair";
        }
    }
    // A form with every handler of the screen registered, so that only the renamed one is
    // missing.
    TfrmPadraoGrid form("frmFechaCustMedCtbl");
    for (const std::string& name : kHandlers) {
        if (name == "cdsFechaCustMedCtblSTATUSGetText") {
            form.RegisterHandler(name, ui::GetTextHandler([](ui::Field&, std::string&, bool) {}));
        } else if (name == "btpPesqFilialBeforePesq") {
            form.RegisterHandler(name, ui::FlagHandler([](ui::Component&, bool&) {}));
        } else if (name != "FormClose") {
            form.RegisterHandler(name, ui::NotifyHandler([](ui::Component&) {}));
        }
    }
    try {
        ui::LoadFormDefinition(form, definition, lvx::FrameworkKinds(net::MakeHttpTransport));
        FAIL() << "loaded";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("edtLoteSair"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace lvx::test
