/*
 * Loads JSON form definitions into a screen partly built in code and checks the resulting tree,
 * properties, event bindings and errors. TestKinds adds two kinds to the built-in ones, and
 * BaseScreen supplies the inherited nodes and named handlers that a definition refers to, so both
 * must exist before a load. The larger tests load one common definition and read the form back;
 * handlers append to a shared list that shows which ran and in what order. The refusal rows feed
 * small faulty definitions to the same fixture and look for the offending name in the error text.
 */
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/case_name.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/form_definition.h"
#include "ui/kinds.h"
#include "ui/table.h"

namespace {

using nlohmann::json;

// Kinds the way the framework registers its own: a search button (a control with events of
// its own) and a message table (a non-visual component that inherited nodes can refill).
class SearchButton final : public ui::SpeedButton {
public:
    explicit SearchButton(std::string name) : SpeedButton(std::move(name)) {}
    // Binds this class's own event itself and passes the other names to SpeedButton, so a
    // definition can mix OnBeforePesq with the events the button inherits.
    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const ui::AnyHandler& handler) override {
        if (eventName == "OnBeforePesq") {
            // The handler must have the shape of OnBeforePesq, a component and a bool reference.
            // Offering panFilialEnter, a NotifyHandler, is expected to end in an error naming that
            // handler. The last argument describes the event, for example "OnBeforePesq of btpX".
            ui::BindNamed(OnBeforePesq, handler, handlerName, eventName + " of " + Name());
        } else {
            SpeedButton::BindEvent(eventName, handlerName, handler);
        }
    }
    std::string title;
    // Points at an Edit that belongs to the form, not to this button. It stays null until the
    // kind's callback below has run.
    ui::Edit* associate = nullptr;
    ui::Event<ui::Component&, bool&> OnBeforePesq;
};

class Messages final : public ui::Component {
public:
    using Component::Component;
    // Replaced as a whole when a TestMessages node is applied; old and new lines are not merged.
    std::vector<std::string> lines;
};

// Starts from the built-in kinds because the definitions mix Edit, Panel, Table and the like with
// the two kinds added here.
ui::Kinds TestKinds() {
    ui::Kinds kinds = ui::Kinds::BuiltIn();
    // The final argument names the kind this one extends. The callback reads just title and
    // associate, yet a TestSearchButton node may also give a hint, which is then handled as for a
    // SpeedButton. A key that neither side knows, such as "titel", is refused.
    kinds.Add<SearchButton>(
        "TestSearchButton",
        [](ui::Component& c, ui::DefinitionNode& node, ui::DefinitionContext& context) {
            auto& button = dynamic_cast<SearchButton&>(c);
            // A missing title becomes an empty string, while associate is required. It must also
            // name an Edit: with "sbtFechar", a SpeedButton, the lookup below fails, and the load
            // is expected to report a std::runtime_error that names the node, btpX.
            button.title = node.Text("title").value_or("");
            // Get throws a plain std::logic_error, as a kind's own code may.
            button.associate = &context.TheForm().Get<ui::Edit>(node.RequiredText("associate"));
        },
        "SpeedButton");
    // Extends no other kind. A Messages is a plain Component and not a control, which is why a
    // node of this kind listed under "controls" is refused.
    kinds.Add<Messages>("TestMessages",
                        [](ui::Component& c, ui::DefinitionNode& node, ui::DefinitionContext&) {
                            // A node without "messages" leaves the list empty, even if it held
                            // lines before.
                            dynamic_cast<Messages&>(c).lines =
                                node.Lines("messages").value_or(std::vector<std::string>{});
                        });
    return kinds;
}

// A base screen built in code, as the framework's base grid screen is.
class BaseScreen : public ui::Form {
public:
    // Builds what the inherited nodes will look up by name, then registers the handlers that
    // events name. Add takes ownership of the new control and returns a reference to it, which is
    // how the buttons are placed inside menu and the grid inside page.
    explicit BaseScreen(std::string name) : Form(std::move(name)) {
        auto& menu = Add(std::make_unique<ui::Panel>("panMenu"));
        auto& print = menu.Add(std::make_unique<ui::SpeedButton>("sbtImprimir"));
        // Left, top, width and height. The inherited node for this button gives just a new left,
        // so the other three values must survive a load.
        print.SetGeometry({10, 4, 25, 25});
        print.SetHint("Imprimir");
        // Left out of the main definition. The refusal rows use it as the existing control that a
        // node duplicates, redeclares with another kind, tries to move, or names as an associate
        // that is no Edit.
        menu.Add(std::make_unique<ui::SpeedButton>("sbtFechar"));
        auto& page = Add(std::make_unique<ui::Panel>("pgcPadrao", ui::ControlKind::PageControl));
        page.Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
        AddComponent(std::make_unique<Messages>("msgPadrao"));
        // The handler types differ on purpose: an event accepts a handler by its signature as well
        // as its name. The lambdas that record calls capture this, so they write to the list of
        // this very screen.
        RegisterHandler("edtCdFilialExit", ui::NotifyHandler([this](ui::Component& s) {
                            calls.push_back("exit " + s.Name());
                        }));
        RegisterHandler("panFilialEnter", ui::NotifyHandler([this](ui::Component&) {
                            calls.push_back("panFilialEnter");
                        }));
        // Has the close signature, so it suits the form's OnClose but not an Edit's OnExit, which
        // a refusal row tries. The chosen action is handed back through the reference.
        RegisterHandler("FormClose", ui::CloseHandler([this](ui::Component&, ui::CloseAction& a) {
                            calls.push_back("close");
                            a = ui::CloseAction::Hide;
                        }));
        // Matches the signature of SearchButton's own event and leaves the flag as it was.
        RegisterHandler("btpPesqFilialBeforePesq", ui::FlagHandler([this](ui::Component&, bool&) {
                            calls.push_back("before");
                        }));
        RegisterHandler("dtsStateChange",
                        ui::NotifyHandler([this](ui::Component&) { calls.push_back("state"); }));
        // Replaces the text to display through the reference whatever the field holds, and records
        // no call.
        RegisterHandler("STATUSGetText", ui::GetTextHandler([](ui::Field&, std::string& text,
                                                               bool) { text = "st"; }));
    }
    // One entry per recorded handler run, in the order they ran.
    std::vector<std::string> calls;
};

// Names may refer forward: activeControl and the label's focusControl both name edtCdFilial, which
// is listed later. Nodes marked inherited adjust what BaseScreen built, and the others create
// something new under "parent", or under the form when none is given. Index 0 puts sbtGeraLote
// ahead of the two buttons already in panMenu.
const char* const kDefinition = R"({
  "form": {
    "name": "frmFecha",
    "caption": "Fechamento de Custo Médio Contábil",
    "style": "MdiChild",
    "geometry": {"left": 191, "top": 107, "width": 784, "height": 492},
    "textHeight": 13,
    "activeControl": "edtCdFilial",
    "events": {"OnClose": "FormClose"}
  },
  "components": [
    {"name": "cdsFecha", "kind": "Table", "fields": [
      {"name": "CDFILIAL", "type": "Text", "size": 4, "visible": false},
      {"name": "QTSALDOINI", "type": "Float", "label": "Quantidade Inicial", "displayFormat": "#,##0.00"},
      {"name": "STATUS", "size": 8, "visible": false, "events": {"OnGetText": "STATUSGetText"}}
    ]},
    {"name": "cdsVdLote", "kind": "Table"},
    {"name": "dtsFecha", "kind": "DataSource", "dataSet": "cdsFecha", "events": {"OnStateChange": "dtsStateChange"}},
    {"name": "msgPadrao", "inherited": true, "kind": "TestMessages", "messages": ["FILI_INF|Filial deve ser informada."]}
  ],
  "controls": [
    {"name": "sbtGeraLote", "kind": "SpeedButton", "parent": "panMenu", "index": 0,
     "geometry": {"left": 181, "top": 4, "width": 21, "height": 21},
     "hint": "Gera Lote Contábil de Saídas", "showHint": true, "enabled": false,
     "flat": true, "glyph": ":/glyphs/gera_lote.png", "numGlyphs": 2},
    {"name": "sbtImprimir", "inherited": true, "geometry": {"left": 238}, "enabled": false},
    {"name": "panFilial", "kind": "Panel", "align": "Top", "bevelInner": "Raised", "bevelOuter": "None",
     "geometry": {"left": 0, "top": 28, "width": 776, "height": 59}, "tabOrder": 3,
     "events": {"OnEnter": "panFilialEnter"}},
    {"name": "lblFilial", "kind": "Label", "parent": "panFilial", "caption": "Filial", "focusControl": "edtCdFilial",
     "font": {"name": "MS Sans Serif", "height": -11, "bold": true, "color": "clWindowText"}},
    {"name": "edtCdFilial", "kind": "Edit", "parent": "panFilial", "maxLength": 4, "color": "clInfoBk",
     "tabOrder": 0, "accessibleName": "Código da filial", "events": {"OnExit": "edtCdFilialExit"}},
    {"name": "btpPesqFilial", "kind": "TestSearchButton", "parent": "panFilial", "title": "Filial",
     "associate": "edtCdFilial", "hint": "Pesquisar", "events": {"OnBeforePesq": "btpPesqFilialBeforePesq"}},
    {"name": "edtNmFilial", "kind": "Edit", "parent": "panFilial", "enabled": false, "color": "#0000FF", "readOnly": true},
    {"name": "dbgPadrao", "inherited": true, "dataSource": "dtsFecha",
     "options": {"editing": false, "indicator": false, "alwaysShowSelection": true},
     "columns": [{"field": "QTSALDOINI", "width": 92, "title": "Quantidade Inicial"}, {"field": "CDFILIAL"}]}
  ]
})";

// GoogleTest creates a new fixture object for each test, so one load never meets the nodes or
// recorded calls of another.
class FormDefinition : public ::testing::Test {
protected:
    const ui::Kinds kinds = TestKinds();
    // The name has to equal the one in the definition's "form" section; a definition that says
    // "frmOutro" is refused for this screen.
    BaseScreen form{"frmFecha"};
};

TEST_F(FormDefinition, BuildsTheFormTreeAndItsSettings) {
    ui::LoadFormDefinitionText(form, kDefinition, kinds);

    EXPECT_EQ(form.Caption(), "Fechamento de Custo Médio Contábil");
    EXPECT_EQ(form.Style(), ui::FormStyle::MdiChild);
    EXPECT_EQ(form.Geometry(), (ui::Rect{191, 107, 784, 492}));
    EXPECT_EQ(form.TextHeight(), 13);
    // Compares addresses, so the name must have been resolved to the very control in the tree.
    EXPECT_EQ(form.ActiveControl(), &form.Get<ui::Edit>("edtCdFilial"));

    auto& panel = form.Get<ui::Panel>("panFilial");
    EXPECT_EQ(panel.Parent(), &form);
    EXPECT_EQ(panel.GetAlign(), ui::Align::Top);
    EXPECT_EQ(panel.BevelInner(), ui::Bevel::Raised);
    EXPECT_EQ(panel.BevelOuter(), ui::Bevel::None);
    EXPECT_EQ(panel.TabOrder(), 3);

    auto& code = form.Get<ui::Edit>("edtCdFilial");
    EXPECT_EQ(code.Parent(), &panel);
    EXPECT_EQ(code.MaxLength(), 4);
    // The definition's "clInfoBk" is a system colour name, whereas edtNmFilial's "#0000FF" is red,
    // green and blue in hexadecimal, hence Rgb(0, 0, 255).
    EXPECT_EQ(code.GetColor(), ui::Color::Of(ui::Color::System::InfoBackground));
    EXPECT_EQ(code.AccessibleName(), "Código da filial");
    EXPECT_EQ(form.Get<ui::Edit>("edtNmFilial").GetColor(), ui::Color::Rgb(0, 0, 255));
    EXPECT_TRUE(form.Get<ui::Edit>("edtNmFilial").ReadOnly());

    auto& label = form.Get<ui::Label>("lblFilial");
    EXPECT_EQ(label.FocusControl(), &code);
    // Name, height and bold. The colour given inside the same "font" object is read back
    // separately, through FontColor.
    EXPECT_EQ(label.GetFont(), (ui::Font{"MS Sans Serif", -11, true}));
    EXPECT_EQ(label.FontColor(), ui::Color::Of(ui::Color::System::WindowText));

    auto& menu = form.Get<ui::Panel>("panMenu");
    // Two buttons from BaseScreen plus the one from the definition. ASSERT stops the test here on
    // a mismatch, before front() is called on a list that might be empty.
    ASSERT_EQ(menu.Children().size(), 3u);
    auto& gera = form.Get<ui::SpeedButton>("sbtGeraLote");
    // It was added last but asked for index 0, so it must come first.
    EXPECT_EQ(menu.Children().front().get(), &gera);
    EXPECT_FALSE(gera.Enabled());
    EXPECT_TRUE(gera.ShowHint());
    EXPECT_EQ(gera.Glyph(), ":/glyphs/gera_lote.png");

    auto& search = form.Get<SearchButton>("btpPesqFilial");
    EXPECT_EQ(search.title, "Filial");
    EXPECT_EQ(search.associate, &code);
    EXPECT_EQ(search.Hint(), "Pesquisar");  // common properties of a registered kind

    auto& table = form.Get<ui::Table>("cdsFecha");
    // STATUS gives no type in the definition and still has to count as a declared field.
    ASSERT_EQ(table.Fields().size(), 3u);
    EXPECT_FALSE(table.FieldByName("CDFILIAL").Def().visible);
    EXPECT_EQ(table.FieldByName("CDFILIAL").Def().size, 4);
    EXPECT_EQ(table.FieldByName("QTSALDOINI").Def().type, ui::FieldType::Float);
    EXPECT_EQ(table.FieldByName("QTSALDOINI").Def().displayFormat, "#,##0.00");
    // No data has been loaded into the table; the text comes entirely from STATUSGetText, which
    // shows that the field's event was bound.
    EXPECT_EQ(table.FieldByName("STATUS").DisplayText(), "st");
    // A table node without "fields" is valid and simply declares none.
    EXPECT_FALSE(form.Get<ui::Table>("cdsVdLote").HasDeclaredFields());
    EXPECT_EQ(form.Get<ui::DataSource>("dtsFecha").DataSet(), &table);
    EXPECT_EQ(form.Get<Messages>("msgPadrao").lines,
              std::vector<std::string>{"FILI_INF|Filial deve ser informada."});

    auto& grid = form.Get<ui::DataGrid>("dbgPadrao");
    EXPECT_EQ(grid.Source(), &form.Get<ui::DataSource>("dtsFecha"));
    // The columns are indexed below, so a wrong count must end the test first.
    ASSERT_EQ(grid.Columns().size(), 2u);
    EXPECT_EQ(grid.Columns()[0].width, 92);
    // The second column gives just its field. Its width is then -1, and its title falls back to
    // the field name, CDFILIAL.
    EXPECT_EQ(grid.Columns()[1].width, -1);
    EXPECT_EQ(grid.ColumnTitle(1), "CDFILIAL");
    EXPECT_FALSE(grid.Options().editing);
    EXPECT_FALSE(grid.Options().indicator);
    EXPECT_TRUE(grid.Options().alwaysShowSelection);
    // The definition sets three options and does not mention titles, so this one must keep its
    // value of true.
    EXPECT_TRUE(grid.Options().titles);
}

TEST_F(FormDefinition, AnInheritedNodeChangesOnlyWhatItGives) {
    ui::LoadFormDefinitionText(form, kDefinition, kinds);
    auto& print = form.Get<ui::SpeedButton>("sbtImprimir");
    // The node gives left alone: {10, 4, 25, 25} becomes {238, 4, 25, 25}. Hint and parent are
    // absent from it too and must stay as BaseScreen set them.
    EXPECT_EQ(print.Geometry(), (ui::Rect{238, 4, 25, 25}));
    EXPECT_FALSE(print.Enabled());
    EXPECT_EQ(print.Hint(), "Imprimir");
    EXPECT_EQ(print.Parent(), &form.Get<ui::Panel>("panMenu"));
}

// Fires events in a known order and compares the whole list at the end, so a handler that runs
// twice, or not at all, fails the test as well.
TEST_F(FormDefinition, EventsRunTheNamedHandlers) {
    ui::LoadFormDefinitionText(form, kDefinition, kinds);
    auto& code = form.Get<ui::Edit>("edtCdFilial");
    EXPECT_EQ(code.OnExit.HandlerName(), "edtCdFilialExit");
    // The argument is the sender, and the handler adds its name to the entry: "exit edtCdFilial".
    code.OnExit.Fire(code);
    // The sender may be another component than the event's owner; this handler ignores it.
    form.Get<ui::Panel>("panFilial").OnEnter.Fire(form);
    bool go = true;
    auto& search = form.Get<SearchButton>("btpPesqFilial");
    search.OnBeforePesq.Fire(search, go);
    // Loading changes the state of the table, and dtsFecha, which watches it, raises
    // OnStateChange. One "state" entry is expected although the dataset has no rows.
    form.Get<ui::Table>("cdsFecha")
        .Load(ui::Dataset{{{"CDFILIAL", ui::FieldType::Text, 4},
                           {"QTSALDOINI", ui::FieldType::Float, 0},
                           {"STATUS", ui::FieldType::Text, 8}},
                          {}});
    form.Close();
    EXPECT_EQ(form.calls, (std::vector<std::string>{"exit edtCdFilial", "panFilialEnter", "before",
                                                    "state", "close"}));
}

TEST_F(FormDefinition, LoadsFromAFile) {
    // The process id keeps test processes that run side by side from sharing one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("frmFecha-" + std::to_string(::getpid()) + ".json");
    // The stream is a temporary, destroyed at the end of this statement. That flushes and closes
    // the file before the load opens it.
    std::ofstream(path) << kDefinition;
    ui::LoadFormDefinitionFile(form, path, kinds);
    std::filesystem::remove(path);
    // Find gives a pointer that can be compared with null, so a missing control shows up as a
    // failed check.
    EXPECT_NE(form.Find<ui::Edit>("edtCdFilial"), nullptr);
    // The same path again, now that the file has been removed.
    EXPECT_THROW(ui::LoadFormDefinitionFile(form, path, kinds), std::runtime_error);
}

// One refused definition. The pointers refer to string literals, which live as long as the
// program, so rows can be copied freely.
struct BadDefinition {
    const char* name;
    const char* definition;
    const char* named;  // what the error must name
};

// GoogleTest finds this overload through the argument's type and uses it to print a row by its
// name instead of its bytes.
void PrintTo(const BadDefinition& row, std::ostream* out) {
    *out << row.name;
}

// Adds the row parameter to the common fixture, so each row runs against a new BaseScreen with the
// test kinds.
class FormDefinitionRefusal : public FormDefinition,
                              public ::testing::WithParamInterface<BadDefinition> {};

// Expects a std::runtime_error whose text contains the row's name. An exception of another type,
// such as a std::logic_error that got through from a kind's callback, is not caught here and fails
// the test.
TEST_P(FormDefinitionRefusal, NamesWhatIsWrong) {
    try {
        ui::LoadFormDefinitionText(form, GetParam().definition, kinds);
        // Reached when the load did not throw. FAIL records the failure and returns without
        // throwing, so the catch below does not swallow it.
        FAIL() << "the definition was accepted";
    } catch (const std::runtime_error& e) {
        // A substring is enough, which leaves the wording free; on a mismatch the full message is
        // printed.
        EXPECT_NE(std::string(e.what()).find(GetParam().named), std::string::npos) << e.what();
    }
}

// Rows without "inherited" create nodes, and the inherited ones rely on the names BaseScreen
// built. In InheritedNodeOfAnotherKind, for example, sbtFechar exists as a SpeedButton but the
// node says Edit, so the error must name sbtFechar. The misspelt keys "maxLenght" and "titel" are
// deliberate: an unknown key has to be an error and not be skipped. InvalidJson breaks off before
// any node can be read, so its error names the form, frmFecha.
INSTANTIATE_TEST_SUITE_P(
    Faults, FormDefinitionRefusal,
    ::testing::Values(
        BadDefinition{"UnknownKind", R"({"controls": [{"name": "edtX", "kind": "TEditoMagico"}]})",
                      "TEditoMagico"},
        BadDefinition{"UnknownParent",
                      R"({"controls": [{"name": "edtX", "kind": "Edit", "parent": "panNada"}]})",
                      "panNada"},
        BadDefinition{
            "UnknownEvent",
            R"({"controls": [{"name": "edtX", "kind": "Edit", "events": {"OnDance": "edtCdFilialExit"}}]})",
            "OnDance"},
        BadDefinition{
            "UnregisteredHandler",
            R"({"controls": [{"name": "edtX", "kind": "Edit", "events": {"OnExit": "edtXExit"}}]})",
            "edtXExit"},
        BadDefinition{
            "HandlerOfTheWrongShape",
            R"({"controls": [{"name": "edtX", "kind": "Edit", "events": {"OnExit": "FormClose"}}]})",
            "FormClose"},
        BadDefinition{"WrongShapeOnARegisteredKind",
                      R"({"controls": [{"name": "edtX", "kind": "Edit"},
                                       {"name": "btpX", "kind": "TestSearchButton", "associate": "edtX",
                                        "events": {"OnBeforePesq": "panFilialEnter"}}]})",
                      "panFilialEnter"},
        BadDefinition{
            "FactoryFailureNamesTheNode",
            R"({"controls": [{"name": "btpX", "kind": "TestSearchButton", "associate": "sbtFechar"}]})",
            "btpX"},
        BadDefinition{"FieldEventWithTheWrongShape",
                      R"({"components": [{"name": "cdsX", "kind": "Table",
                          "fields": [{"name": "A", "events": {"OnGetText": "panFilialEnter"}}]}]})",
                      "panFilialEnter"},
        BadDefinition{"UnknownProperty",
                      R"({"controls": [{"name": "edtX", "kind": "Edit", "maxLenght": 4}]})",
                      "maxLenght"},
        BadDefinition{"UnknownPropertyOfAnAddedKind",
                      R"({"controls": [{"name": "edtX", "kind": "Edit"},
                                       {"name": "btpX", "kind": "TestSearchButton", "associate": "edtX", "titel": "X"}]})",
                      "titel"},
        BadDefinition{"InheritedNodeOfAnotherKind",
                      R"({"controls": [{"name": "sbtFechar", "inherited": true, "kind": "Edit"}]})",
                      "sbtFechar"},
        BadDefinition{"PropertyTheKindHasNot",
                      R"({"controls": [{"name": "panX", "kind": "Panel", "maxLength": 4}]})",
                      "maxLength"},
        BadDefinition{"MistypedValue",
                      R"({"controls": [{"name": "edtX", "kind": "Edit", "enabled": "sim"}]})",
                      "enabled"},
        BadDefinition{"InheritedControlMissing",
                      R"({"controls": [{"name": "sbtNada", "inherited": true}]})", "sbtNada"},
        BadDefinition{"DuplicateName",
                      R"({"controls": [{"name": "sbtFechar", "kind": "SpeedButton"}]})",
                      "sbtFechar"},
        BadDefinition{"UnknownColour",
                      R"({"controls": [{"name": "edtX", "kind": "Edit", "color": "clRoxo"}]})",
                      "clRoxo"},
        BadDefinition{
            "UnknownDataSource",
            R"({"controls": [{"name": "dbgPadrao", "inherited": true, "dataSource": "dtsNada"}]})",
            "dtsNada"},
        BadDefinition{
            "UnknownDataSet",
            R"({"components": [{"name": "dtsX", "kind": "DataSource", "dataSet": "cdsNada"}]})",
            "cdsNada"},
        BadDefinition{
            "UnknownFieldType",
            R"({"components": [{"name": "cdsX", "kind": "Table", "fields": [{"name": "A", "type": "Money"}]}]})",
            "Money"},
        BadDefinition{
            "UnknownFocusControl",
            R"({"controls": [{"name": "lblX", "kind": "Label", "focusControl": "edtNada"}]})",
            "edtNada"},
        BadDefinition{"UnknownActiveControl", R"({"form": {"activeControl": "edtNada"}})",
                      "edtNada"},
        BadDefinition{"DefinitionOfAnotherForm", R"({"form": {"name": "frmOutro"}})", "frmOutro"},
        BadDefinition{"ComponentUnderControls",
                      R"({"controls": [{"name": "msgX", "kind": "TestMessages", "messages": []}]})",
                      "msgX"},
        BadDefinition{"FormHasNoFocusEvents",
                      R"({"form": {"events": {"OnEnter": "panFilialEnter"}}})", "OnEnter"},
        BadDefinition{"InheritedComponentUnknownProperty",
                      R"({"components": [{"name": "msgPadrao", "inherited": true, "lines": []}]})",
                      "lines"},
        BadDefinition{
            "InheritedControlCannotMove",
            R"({"controls": [{"name": "sbtFechar", "inherited": true, "parent": "pgcPadrao"}]})",
            "sbtFechar"},
        BadDefinition{"InvalidJson", R"({"controls": [)", "frmFecha"}),
    lvx::test::CaseName());

// Registration mistakes belong to the program and not to a definition, so they are
// std::logic_error where a load gives std::runtime_error.
TEST(ComponentKinds, RefuseToReplaceAKindOrToExtendAnUnknownOne) {
    ui::Kinds kinds = ui::Kinds::BuiltIn();
    EXPECT_THROW(kinds.Add<ui::Edit>("Edit", {}), std::logic_error);
    // This set starts from the built-in kinds without the test ones, so "TestSearchButton" is
    // still free and the refusal comes from the unknown base "Botao".
    EXPECT_THROW(kinds.Add<SearchButton>("TestSearchButton", {}, "Botao"), std::logic_error);
}

}  // namespace
