#include "ui/kinds.h"

#include <map>
#include <stdexcept>

#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/table.h"

namespace ui {

const AnyHandler& DefinitionContext::Handler(const DefinitionNode& node, const std::string& event,
                                             const std::string& name) const {
    const AnyHandler* handler = m_form.FindHandler(name);
    if (handler == nullptr) {
        node.Fail("has handler " + name + " of " + event + ", which is not registered on form " +
                  m_form.Name());
    }
    return *handler;
}

void DefinitionContext::BindEvents(DefinitionNode& node,
                                   const std::function<void(const std::string&, const std::string&,
                                                            const AnyHandler&)>& bind) const {
    std::optional<DefinitionNode> events = node.Object("events");
    if (!events) {
        return;
    }
    for (const std::string& event : events->Keys()) {
        const std::string handlerName = events->RequiredText(event);
        const AnyHandler& handler = Handler(node, event, handlerName);
        try {
            bind(event, handlerName, handler);
        } catch (const DefinitionError&) {
            throw;
        } catch (const std::runtime_error& e) {
            FailDefinition(e.what());
        }
    }
}

void DefinitionContext::RunLater() {
    const auto steps = std::move(m_later);
    m_later.clear();
    for (const auto& step : steps) {
        step();
    }
}

namespace {

void SetupPanel(Component& component, DefinitionNode& node, DefinitionContext&) {
    static const std::map<std::string, Bevel> bevels = {
        {"None", Bevel::None}, {"Lowered", Bevel::Lowered}, {"Raised", Bevel::Raised}};
    auto& panel = dynamic_cast<Panel&>(component);
    if (const auto caption = node.Text("caption")) {
        panel.SetCaption(*caption);
    }
    const auto inner = node.Choice("bevelInner", bevels);
    const auto outer = node.Choice("bevelOuter", bevels);
    panel.SetBevels(inner.value_or(panel.BevelInner()), outer.value_or(panel.BevelOuter()));
}

void SetupLabel(Component& component, DefinitionNode& node, DefinitionContext& context) {
    auto& label = dynamic_cast<Label&>(component);
    if (const auto caption = node.Text("caption")) {
        label.SetCaption(*caption);
    }
    if (const auto buddy = node.Text("focusControl")) {
        context.Later([&label, &context, buddy = *buddy, node = node] {
            label.SetFocusControl(&context.Find<Control>(node, "focus control", buddy));
        });
    }
}

void SetupEdit(Component& component, DefinitionNode& node, DefinitionContext&) {
    auto& edit = dynamic_cast<Edit&>(component);
    if (const auto max = node.Number("maxLength")) {
        edit.SetMaxLength(*max);
    }
    if (const auto readOnly = node.Flag("readOnly")) {
        edit.SetReadOnly(*readOnly);
    }
    if (const auto text = node.Text("text")) {
        edit.SetText(*text);
    }
}

void SetupSpeedButton(Component& component, DefinitionNode& node, DefinitionContext&) {
    auto& button = dynamic_cast<SpeedButton&>(component);
    if (const auto caption = node.Text("caption")) {
        button.SetCaption(*caption);
    }
    if (const auto flat = node.Flag("flat")) {
        button.SetFlat(*flat);
    }
    if (const auto shortcut = node.Text("shortcut")) {
        button.SetShortcut(*shortcut);
    }
    const auto glyph = node.Text("glyph");
    const auto count = node.Number("numGlyphs");
    if (glyph || count) {
        button.SetGlyph(glyph.value_or(button.Glyph()), count.value_or(button.NumGlyphs()));
    }
}

std::vector<GridColumn> ReadColumns(std::vector<DefinitionNode>& nodes) {
    std::vector<GridColumn> columns;
    for (DefinitionNode& column : nodes) {
        GridColumn c;
        c.fieldName = column.RequiredText("field");
        c.width = column.Number("width").value_or(-1);
        c.title = column.Text("title").value_or("");
        column.RefuseUnread();
        columns.push_back(std::move(c));
    }
    return columns;
}

GridOptions ReadGridOptions(DefinitionNode& node, GridOptions options) {
    const std::pair<const char*, bool GridOptions::*> flags[] = {
        {"titles", &GridOptions::titles},
        {"columnLines", &GridOptions::columnLines},
        {"rowLines", &GridOptions::rowLines},
        {"columnResize", &GridOptions::columnResize},
        {"columnMove", &GridOptions::columnMove},
        {"tabs", &GridOptions::tabs},
        {"alwaysShowSelection", &GridOptions::alwaysShowSelection},
        {"confirmDelete", &GridOptions::confirmDelete},
        {"cancelOnExit", &GridOptions::cancelOnExit},
        {"editing", &GridOptions::editing},
        {"indicator", &GridOptions::indicator},
    };
    for (const auto& [key, member] : flags) {
        if (const auto value = node.Flag(key)) {
            options.*member = *value;
        }
    }
    node.RefuseUnread();
    return options;
}

void SetupDataGrid(Component& component, DefinitionNode& node, DefinitionContext& context) {
    auto& grid = dynamic_cast<DataGrid&>(component);
    if (const auto source = node.Text("dataSource")) {
        grid.SetSource(&context.Find<DataSource>(node, "data source", *source));
    }
    if (auto columns = node.Nodes("columns")) {
        grid.SetColumns(ReadColumns(*columns));
    }
    if (auto options = node.Object("options")) {
        grid.SetOptions(ReadGridOptions(*options, grid.Options()));
    }
}

void SetupDataText(Component& component, DefinitionNode& node, DefinitionContext& context) {
    auto& text = dynamic_cast<DataText&>(component);
    const auto source = node.Text("dataSource");
    const auto field = node.Text("dataField");
    if (source || field) {
        DataSource* s =
            source ? &context.Find<DataSource>(node, "data source", *source) : text.Source();
        text.SetSource(s, field.value_or(text.DataField()));
    }
}

void SetupNavigator(Component& component, DefinitionNode& node, DefinitionContext& context) {
    if (const auto source = node.Text("dataSource")) {
        dynamic_cast<Navigator&>(component).SetSource(
            &context.Find<DataSource>(node, "data source", *source));
    }
}

// The declared fields of a table, whatever kind of table it is.
void SetupTable(Component& component, DefinitionNode& node, DefinitionContext& context) {
    static const std::map<std::string, FieldType> types = {{"Text", FieldType::Text},
                                                           {"Float", FieldType::Float},
                                                           {"Integer", FieldType::Integer},
                                                           {"DateTime", FieldType::DateTime},
                                                           {"Boolean", FieldType::Boolean}};
    auto& table = dynamic_cast<Table&>(component);
    auto fields = node.Nodes("fields");
    if (!fields) {
        return;
    }
    for (DefinitionNode& field : *fields) {
        FieldDef def;
        def.name = field.RequiredText("name");
        field.Describe("field " + def.name + " of " + node.What());
        def.type = field.Choice("type", types).value_or(FieldType::Text);
        def.size = field.Number("size").value_or(0);
        def.label = field.Text("label").value_or("");
        def.visible = field.Flag("visible").value_or(true);
        def.displayFormat = field.Text("displayFormat").value_or("");
        if (table.FindField(def.name) != nullptr) {
            node.Fail("declares field " + def.name + " twice");
        }
        Field& added = table.AddField(def);
        context.BindEvents(field, [&](const std::string& event, const std::string& handlerName,
                                      const AnyHandler& handler) {
            if (event != "OnGetText") {
                field.Fail("has no event " + event);
            }
            BindNamed(added.OnGetText, handler, handlerName, event + " of " + field.What());
        });
        field.RefuseUnread();
    }
}

void SetupDataSource(Component& component, DefinitionNode& node, DefinitionContext& context) {
    if (const auto dataSet = node.Text("dataSet")) {
        dynamic_cast<DataSource&>(component).SetDataSet(
            &context.Find<Table>(node, "data set", *dataSet));
    }
}

}  // namespace

Kinds Kinds::BuiltIn() {
    Kinds kinds;
    kinds.Add<Panel>("Panel", SetupPanel)
        .Add("PageControl",
             Kind{[](const std::string& name) {
                      return std::make_unique<Panel>(name, ControlKind::PageControl);
                  },
                  {},
                  [](const Component& c) {
                      const auto* panel = dynamic_cast<const Panel*>(&c);
                      return panel != nullptr && panel->Kind() == ControlKind::PageControl;
                  }},
             "Panel")
        .Add<Label>("Label", SetupLabel)
        .Add<Edit>("Edit", SetupEdit)
        .Add<DateEdit>("DateEdit", {}, "Edit")
        .Add<SpeedButton>("SpeedButton", SetupSpeedButton)
        .Add<DataGrid>("DataGrid", SetupDataGrid)
        .Add<DataText>("DataText", SetupDataText)
        .Add<Navigator>("Navigator", SetupNavigator)
        .Add<Table>("Table", SetupTable)
        .Add<DataSource>("DataSource", SetupDataSource);
    return kinds;
}

Kinds& Kinds::Add(const std::string& name, Kind kind, const std::string& base) {
    if (Find(name) != nullptr) {
        throw std::logic_error("kind " + name + " is already in the table");
    }
    if (!kind.create || !kind.isA) {
        throw std::logic_error("kind " + name + " needs a factory and a test");
    }
    if (!base.empty()) {
        const Kind* inherited = Find(base);
        if (inherited == nullptr) {
            throw std::logic_error("kind " + name + " extends kind " + base +
                                   ", which is not in the table");
        }
        if (inherited->setup) {
            kind.setup = [first = inherited->setup, then = std::move(kind.setup)](
                             Component& component, DefinitionNode& node,
                             DefinitionContext& context) {
                first(component, node, context);
                if (then) {
                    then(component, node, context);
                }
            };
        }
    }
    m_kinds.emplace_back(name, std::move(kind));
    return *this;
}

const Kind* Kinds::Find(const std::string& name) const {
    for (const auto& [kindName, kind] : m_kinds) {
        if (kindName == name) {
            return &kind;
        }
    }
    return nullptr;
}

const Kind* Kinds::KindOf(const Component& component) const {
    for (auto it = m_kinds.rbegin(); it != m_kinds.rend(); ++it) {
        if (it->second.isA(component)) {
            return &it->second;
        }
    }
    return nullptr;
}

}  // namespace ui
