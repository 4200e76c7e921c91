#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "framework/base/framework_kinds.h"
#include "framework/base/tfrmpadraogrid.h"
#include "framework/components/tbtnpesquisa.h"
#include "framework/components/tdateeditplus.h"
#include "framework/db/tadoibquery.h"
#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_platform.h"
#include "ui/abort.h"
#include "ui/datasource.h"
#include "ui/form_definition.h"

namespace {

using nlohmann::json;

// A screen on the base screen, laid out by its definition, with the handlers it binds.
class TfrmDefined final : public TfrmPadraoGrid {
public:
    TfrmDefined() : TfrmPadraoGrid("frmDefined") {
        RegisterHandler("btpPesqFilialBeforePesq", ui::FlagHandler([this](ui::Component&, bool&) {
                            log.push_back("before");
                        }));
        RegisterHandler("btpPesqFilialAfterPesq",
                        ui::NotifyHandler([this](ui::Component&) { log.push_back("after"); }));
        RegisterHandler("depDataExit",
                        ui::NotifyHandler([this](ui::Component&) { log.push_back("exit"); }));
    }
    std::vector<std::string> log;
};

json Definition() {
    return json::parse(R"json({
      "form": {"name": "frmDefined", "caption": "Fechamento", "events": {"OnCreate": "FormCreate", "OnClose": "FormClose"}},
      "components": [
        {"name": "msgPadrao", "inherited": true, "kind": "TMessages",
         "messages": ["Excl|Confirma exclusão?", "FILI_INF|Filial deve ser informada."]},
        {"name": "qryFilial", "kind": "TADOIBQuery",
         "sql": ["SELECT CDFILIAL, NMFILIAL, CDEMPRESA", "  FROM FILIAL",
                 " WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))", " ORDER BY CDFILIAL", " "],
         "fields": [{"name": "CDFILIAL", "size": 4, "label": "Código"},
                    {"name": "NMFILIAL", "size": 40, "label": "Nome"},
                    {"name": "CDEMPRESA", "size": 2, "visible": false}]},
        {"name": "dtsFilial", "kind": "DataSource", "dataSet": "qryFilial"},
        {"name": "netDefined", "kind": "TNetConnection", "serverName": "Lvx.rdmDefinido",
         "throwException": false, "events": {"BeforeConnect": "depDataExit"}}
      ],
      "controls": [
        {"name": "lblCodTela", "inherited": true, "caption": "Lvx47520"},
        {"name": "sbtVerificar", "inherited": true, "events": {"OnClick": "sbtVerificarClick"}},
        {"name": "panFilial", "kind": "Panel", "geometry": {"left": 0, "top": 28, "width": 776, "height": 59}},
        {"name": "edtCdFilial", "kind": "Edit", "parent": "panFilial", "maxLength": 4},
        {"name": "btpPesqFilial", "kind": "TBtnPesquisa", "parent": "panFilial",
         "geometry": {"left": 109, "top": 7, "width": 21, "height": 21}, "hint": "Pesquisar",
         "associate": "edtCdFilial", "title": "Filial", "dataSource": "dtsFilial",
         "emptyError": "Não há Filial cadastrada",
         "events": {"OnBeforePesq": "btpPesqFilialBeforePesq", "OnAfterPesq": "btpPesqFilialAfterPesq"}},
        {"name": "depData", "kind": "TDateEditPlus", "parent": "panFilial", "color": "clInfoBk",
         "validDateColor": "clBlue", "showDia": false, "saveTime": false,
         "nomeSemana": ["Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"],
         "events": {"OnExit": "depDataExit"}}
      ]
    })json");
}

TEST(FrameworkKinds, DefinitionBuildsTheFrameworkComponentsWithTheirProperties) {
    lvx::test::RecordingPlatform platform;
    TfrmDefined form;
    ui::LoadFormDefinition(form, Definition(), lvx::FrameworkKinds(net::MakeHttpTransport));

    EXPECT_EQ(form.msgPadrao().Msg("FILI_INF"), "Filial deve ser informada.");
    EXPECT_EQ(form.lblCodTela().Caption(), "Lvx47520");

    auto& query = form.Get<TADOIBQuery>("qryFilial");
    EXPECT_EQ(query.SQL().size(), 5u);
    EXPECT_EQ(query.Params().size(), 2u);
    EXPECT_EQ(query.FieldByName("CDFILIAL").Label(), "Código");
    EXPECT_FALSE(query.FieldByName("CDEMPRESA").Def().visible);
    EXPECT_EQ(form.Get<ui::DataSource>("dtsFilial").DataSet(), &query);

    auto& connection = form.Get<TNetConnection>("netDefined");
    EXPECT_EQ(connection.ServerName(), "Lvx.rdmDefinido");
    EXPECT_FALSE(connection.ThrowException());
    EXPECT_EQ(connection.BeforeConnect.HandlerName(), "depDataExit");

    auto& search = form.Get<TBtnPesquisa>("btpPesqFilial");
    EXPECT_EQ(search.Associate(), &form.Get<ui::Edit>("edtCdFilial"));
    EXPECT_EQ(search.DataSource(), &form.Get<ui::DataSource>("dtsFilial"));
    EXPECT_EQ(search.Title(), "Filial");
    EXPECT_EQ(search.EmptyError(), "Não há Filial cadastrada");
    EXPECT_EQ(search.Hint(), "Pesquisar");
    EXPECT_EQ(search.Geometry(), (ui::Rect{109, 7, 21, 21}));

    auto& date = form.Get<TDateEditPlus>("depData");
    EXPECT_EQ(date.ValidDateColor(), ui::Color::Rgb(0, 0, 255));
    EXPECT_FALSE(date.ShowDia());
    EXPECT_FALSE(date.SaveTime());
    EXPECT_EQ(date.NomeSemana().at(2), "Terça");
    EXPECT_EQ(date.GetColor(), ui::Color::Of(ui::Color::System::InfoBackground));

    // The bound events reach the screen's handlers; the query is closed, so the list is empty.
    EXPECT_THROW(search.Click(), ui::ActionAbort);
    EXPECT_EQ(platform.errors, std::vector<std::string>{"Não há Filial cadastrada"});
    date.OnExit.Fire(date);
    EXPECT_EQ(form.log, (std::vector<std::string>{"before", "exit"}));
}

struct BadCase {
    const char* name;
    const char* pointer;  // where in the definition the fault goes
    json value;
    const char* named;  // what the error must name
};

class FrameworkKindsRefuse : public testing::TestWithParam<BadCase> {};

TEST_P(FrameworkKindsRefuse, BadPropertyNamesItsNode) {
    json definition = Definition();
    definition[json::json_pointer(GetParam().pointer)] = GetParam().value;
    TfrmDefined form;
    try {
        ui::LoadFormDefinition(form, definition, lvx::FrameworkKinds(net::MakeHttpTransport));
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Definitions, FrameworkKindsRefuse,
    testing::Values(
        BadCase{"UnknownQueryProperty", "/components/1/sqll", json::array({"SELECT 1"}), "sqll"},
        BadCase{"UnknownFieldType", "/components/1/fields/0/type", "Money", "Money"},
        BadCase{"UnknownFieldProperty", "/components/1/fields/0/width", 4, "width"},
        BadCase{"SqlNotText", "/components/1/sql", json::array({1, 2}), "qryFilial"},
        BadCase{"MessageWithoutBar", "/components/0/messages", json::array({"FILI_INF"}),
                "msgPadrao"},
        BadCase{"UnknownMessagesProperty", "/components/0/lines", json::array(), "lines"},
        BadCase{"BeforeConnectOfAnotherShape", "/components/3/events/BeforeConnect",
                "btpPesqFilialBeforePesq", "netDefined.BeforeConnect"},
        BadCase{"UnknownAssociate", "/controls/4/associate", "edtNada", "edtNada"},
        BadCase{"AssociateNotAnEdit", "/controls/4/associate", "panFilial", "panFilial"},
        BadCase{"UnknownDataSource", "/controls/4/dataSource", "dtsNada", "dtsNada"},
        BadCase{"WeekWithThreeDays", "/controls/5/nomeSemana", json::array({"D", "S", "T"}),
                "depData"},
        BadCase{"NoColour", "/controls/5/validDateColor", "clAzulado", "clAzulado"},
        BadCase{"FlagNotBoolean", "/controls/5/showDia", "não", "showDia"}),
    lvx::test::CaseName());

// A screen built from its definition's text, as the module's screens are.
class TfrmFromText final : public TfrmPadraoGrid {
public:
    explicit TfrmFromText(const std::string& text) : TfrmPadraoGrid("frmFromText") {
        LoadDefinition(text, net::MakeHttpTransport);
    }
};

// The text is parsed once in the process: every screen still gets controls of its own, and a
// text that is no JSON is refused as before.
TEST(DefinitionText, EveryScreenGetsItsOwnControlsAndATextThatIsNoJsonIsRefused) {
    lvx::test::RecordingPlatform platform;
    const std::string text = R"({"controls": [{"name": "edtX", "kind": "Edit", "maxLength": 4}]})";
    TfrmFromText first(text);
    TfrmFromText second(text);
    ASSERT_NE(first.Find<ui::Edit>("edtX"), nullptr);
    ASSERT_NE(second.Find<ui::Edit>("edtX"), nullptr);
    EXPECT_NE(first.Find<ui::Edit>("edtX"), second.Find<ui::Edit>("edtX"));
    EXPECT_EQ(second.Find<ui::Edit>("edtX")->MaxLength(), 4);
    try {
        TfrmFromText bad(R"({"controls": [)");
        FAIL() << "the text was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("frmFromText is no valid JSON"), std::string::npos)
            << e.what();
    }
}

}  // namespace
