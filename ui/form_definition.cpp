#include "ui/form_definition.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/table.h"

namespace ui {

namespace {

using nlohmann::json;

struct RegisteredKind {
    ComponentFactory create;
    ComponentConfigurer configure;
};

std::map<std::string, RegisteredKind>& Registry() {
    static std::map<std::string, RegisteredKind> registry;
    return registry;
}

const std::set<std::string>& BuiltInControlKinds() {
    static const std::set<std::string> kinds = {"Panel",      "PageControl", "Label",    "Edit",     "SpeedButton",
                                                "DateEdit",   "DataGrid",    "DataText", "Navigator"};
    return kinds;
}

const std::set<std::string>& BuiltInComponentKinds() {
    static const std::set<std::string> kinds = {"Table", "DataSource"};
    return kinds;
}

[[noreturn]] void Fail(const std::string& message) { throw std::runtime_error("form definition: " + message); }

// One node of the definition, read property by property: each property read is marked, so
// that a property nobody understood (a typo, or one this kind has not) is refused by name.
class Node final {
public:
    Node(const json& node, std::string what) : m_node(node), m_what(std::move(what)) {
        if (!m_node.is_object()) {
            Fail(m_what + " is not an object");
        }
    }

    const std::string& What() const { return m_what; }
    const json& Raw() const { return m_node; }
    bool Has(const std::string& key) const { return m_node.contains(key); }

    const json* Get(const std::string& key) {
        const auto it = m_node.find(key);
        if (it == m_node.end()) {
            return nullptr;
        }
        m_read.insert(key);
        return &*it;
    }

    std::optional<std::string> Text(const std::string& key) { return Typed<std::string>(key, "a text", &json::is_string); }
    std::optional<bool> Flag(const std::string& key) { return Typed<bool>(key, "true or false", &json::is_boolean); }
    std::optional<int> Number(const std::string& key) {
        return Typed<int>(key, "a whole number", &json::is_number_integer);
    }

    std::string RequiredText(const std::string& key) {
        std::optional<std::string> value = Text(key);
        if (!value) {
            Fail(m_what + " has no " + key);
        }
        return *value;
    }

    const json* Object(const std::string& key) { return Shaped(key, "an object", &json::is_object); }
    const json* Array(const std::string& key) { return Shaped(key, "a list", &json::is_array); }

    void MarkRead(const std::string& key) { m_read.insert(key); }

    void RefuseUnread() const {
        for (const auto& [key, value] : m_node.items()) {
            if (m_read.count(key) == 0) {
                Fail("unknown property '" + key + "' of " + m_what);
            }
        }
    }

private:
    template <class T>
    std::optional<T> Typed(const std::string& key, const char* shape, bool (json::*is)() const noexcept) {
        const json* value = Get(key);
        if (value == nullptr) {
            return std::nullopt;
        }
        if (!(value->*is)()) {
            Fail("property '" + key + "' of " + m_what + " must be " + shape);
        }
        return value->get<T>();
    }

    const json* Shaped(const std::string& key, const char* shape, bool (json::*is)() const noexcept) {
        const json* value = Get(key);
        if (value != nullptr && !(value->*is)()) {
            Fail("property '" + key + "' of " + m_what + " must be " + shape);
        }
        return value;
    }

    const json& m_node;
    std::string m_what;
    std::set<std::string> m_read;
};

template <class E>
E ParseEnum(const std::string& text, const std::map<std::string, E>& names, const std::string& property,
            const std::string& what) {
    const auto it = names.find(text);
    if (it == names.end()) {
        Fail("unknown " + property + " '" + text + "' of " + what);
    }
    return it->second;
}

Align ParseAlign(const std::string& text, const std::string& what) {
    static const std::map<std::string, Align> names = {{"None", Align::None},     {"Top", Align::Top},
                                                       {"Bottom", Align::Bottom}, {"Left", Align::Left},
                                                       {"Right", Align::Right},   {"Client", Align::Client}};
    return ParseEnum(text, names, "align", what);
}

Bevel ParseBevel(const std::string& text, const std::string& what) {
    static const std::map<std::string, Bevel> names = {
        {"None", Bevel::None}, {"Lowered", Bevel::Lowered}, {"Raised", Bevel::Raised}};
    return ParseEnum(text, names, "bevel", what);
}

FieldType ParseFieldType(const std::string& text, const std::string& what) {
    static const std::map<std::string, FieldType> names = {{"Text", FieldType::Text},
                                                           {"Float", FieldType::Float},
                                                           {"Integer", FieldType::Integer},
                                                           {"DateTime", FieldType::DateTime},
                                                           {"Boolean", FieldType::Boolean}};
    return ParseEnum(text, names, "field type", what);
}

Color ReadColor(const std::string& text, const std::string& what) {
    try {
        return ParseColor(text);
    } catch (const std::runtime_error& e) {
        Fail(std::string(e.what()) + " in " + what);
    }
}

class Loader final {
public:
    explicit Loader(Form& form) : m_form(form) {}

    void Load(const json& definition) {
        Node root(definition, "the definition");
        if (const json* formNode = root.Object("form")) {
            LoadForm(*formNode);
        }
        if (const json* components = root.Array("components")) {
            for (const json& node : *components) {
                LoadComponent(node);
            }
        }
        if (const json* controls = root.Array("controls")) {
            for (const json& node : *controls) {
                LoadControl(node);
            }
        }
        root.RefuseUnread();
        ResolveLate();
    }

private:
    void LoadForm(const json& raw) {
        Node node(raw, "form " + m_form.Name());
        if (const auto name = node.Text("name"); name && *name != m_form.Name()) {
            Fail("the definition is for form " + *name + ", not " + m_form.Name());
        }
        if (const auto style = node.Text("style")) {
            static const std::map<std::string, FormStyle> names = {
                {"Normal", FormStyle::Normal}, {"MdiChild", FormStyle::MdiChild}, {"MdiForm", FormStyle::MdiForm}};
            m_form.SetStyle(ParseEnum(*style, names, "style", node.What()));
        }
        if (const auto height = node.Number("textHeight")) {
            m_form.SetTextHeight(*height);
        }
        if (const auto active = node.Text("activeControl")) {
            m_activeControl = *active;
        }
        ApplyControl(node, m_form);
        node.RefuseUnread();
    }

    void LoadComponent(const json& raw) {
        Node probe(raw, "a component");
        const std::string name = probe.RequiredText("name");
        Node node(raw, "component " + name);
        node.MarkRead("name");
        if (node.Flag("inherited").value_or(false)) {
            Component* existing = m_form.FindComponent(name);
            if (existing == nullptr) {
                Fail("inherited component " + name + " is not on the form");
            }
            const bool registered = ConfigureInherited(node, *existing);
            if (auto* source = dynamic_cast<DataSource*>(existing)) {
                if (const auto dataSet = node.Text("dataSet")) {
                    source->SetDataSet(&Lookup<Table>(*dataSet, "data set", node.What()));
                }
            }
            BindEvents(node, *existing);
            if (!registered) {
                node.RefuseUnread();
            }
            return;
        }
        RefuseDuplicate(name);
        const std::string kind = node.RequiredText("kind");
        if (kind == "Table") {
            LoadTable(node, name);
        } else if (kind == "DataSource") {
            auto& source = m_form.AddComponent(std::make_unique<DataSource>(name));
            if (const auto dataSet = node.Text("dataSet")) {
                source.SetDataSet(&Lookup<Table>(*dataSet, "data set", node.What()));
            }
            BindEvents(node, source);
            node.RefuseUnread();
        } else {
            std::unique_ptr<Component> component = CreateRegistered(kind, node);
            if (dynamic_cast<Control*>(component.get()) != nullptr) {
                Fail(node.What() + " of kind " + kind + " is a control: it belongs under \"controls\"");
            }
            Component& added = m_form.AddComponent(std::move(component));
            BindEvents(node, added);
        }
    }

    void LoadTable(Node& node, const std::string& name) {
        auto& table = m_form.AddComponent(std::make_unique<Table>(name));
        if (const json* fields = node.Array("fields")) {
            for (const json& raw : *fields) {
                Node fieldNode(raw, "a field of table " + name);
                FieldDef def;
                def.name = fieldNode.RequiredText("name");
                Node field(raw, "field " + def.name + " of table " + name);
                field.MarkRead("name");
                def.type = ParseFieldType(field.Text("type").value_or("Text"), field.What());
                def.size = field.Number("size").value_or(0);
                def.label = field.Text("label").value_or("");
                def.visible = field.Flag("visible").value_or(true);
                def.displayFormat = field.Text("displayFormat").value_or("");
                if (table.FindField(def.name) != nullptr) {
                    Fail("table " + name + " declares field " + def.name + " twice");
                }
                Field& added = table.AddField(def);
                if (const json* events = field.Object("events")) {
                    for (const auto& [event, handlerName] : events->items()) {
                        if (event != "OnGetText") {
                            Fail(field.What() + " has no event " + event);
                        }
                        BindNamed(added.OnGetText, Handler(handlerName, event, field.What()),
                                  handlerName.get<std::string>(), event + " of " + field.What());
                    }
                }
                field.RefuseUnread();
            }
        }
        node.RefuseUnread();
    }

    void LoadControl(const json& raw) {
        Node probe(raw, "a control");
        const std::string name = probe.RequiredText("name");
        Node node(raw, "control " + name);
        node.MarkRead("name");
        if (node.Flag("inherited").value_or(false)) {
            auto* existing = dynamic_cast<Control*>(m_form.FindComponent(name));
            if (existing == nullptr) {
                Fail("inherited control " + name + " is not on the form");
            }
            if (node.Has("parent") || node.Has("index")) {
                Fail("inherited " + node.What() + " cannot move to another parent");
            }
            const bool registered = ConfigureInherited(node, *existing);
            ApplyControl(node, *existing);
            if (!registered) {
                node.RefuseUnread();
            }
            return;
        }
        RefuseDuplicate(name);
        const std::string kind = node.RequiredText("kind");
        Control& parent = Parent(node);
        const std::size_t index = static_cast<std::size_t>(node.Number("index").value_or(-1));
        Control* control = nullptr;
        if (BuiltInControlKinds().count(kind) != 0) {
            control = &parent.Insert(index, CreateBuiltIn(kind, name));
            ApplyControl(node, *control);
            node.RefuseUnread();
        } else {
            std::unique_ptr<Component> component = CreateRegistered(kind, node);
            auto* asControl = dynamic_cast<Control*>(component.get());
            if (asControl == nullptr) {
                Fail(node.What() + " of kind " + kind + " is no control: it belongs under \"components\"");
            }
            component.release();
            control = &parent.Insert(index, std::unique_ptr<Control>(asControl));
            ApplyControl(node, *control);
        }
    }

    static std::unique_ptr<Control> CreateBuiltIn(const std::string& kind, const std::string& name) {
        if (kind == "Panel") return std::make_unique<Panel>(name);
        if (kind == "PageControl") return std::make_unique<Panel>(name, ControlKind::PageControl);
        if (kind == "Label") return std::make_unique<Label>(name);
        if (kind == "Edit") return std::make_unique<Edit>(name);
        if (kind == "SpeedButton") return std::make_unique<SpeedButton>(name);
        if (kind == "DateEdit") return std::make_unique<DateEdit>(name);
        if (kind == "DataGrid") return std::make_unique<DataGrid>(name);
        if (kind == "DataText") return std::make_unique<DataText>(name);
        return std::make_unique<Navigator>(name);
    }

    std::unique_ptr<Component> CreateRegistered(const std::string& kind, Node& node) {
        const auto it = Registry().find(kind);
        if (it == Registry().end()) {
            Fail("unknown kind " + kind + " of " + node.What());
        }
        node.MarkRead("kind");
        std::unique_ptr<Component> component;
        try {
            component = it->second.create(node.Raw(), m_form);
        } catch (const std::exception& e) {
            Fail(node.What() + " of kind " + kind + ": " + e.what());
        }
        if (component == nullptr) {
            Fail("the factory of kind " + kind + " made nothing for " + node.What());
        }
        if (component->Name() != node.RequiredText("name")) {
            Fail("the factory of kind " + kind + " named " + node.What() + " " + component->Name());
        }
        return component;
    }

    // An inherited node may name a registered kind to have that kind's own properties applied.
    bool ConfigureInherited(Node& node, Component& existing) {
        const auto kind = node.Text("kind");
        if (!kind) {
            return false;
        }
        const auto it = Registry().find(*kind);
        if (it == Registry().end() || !it->second.configure) {
            if (BuiltInControlKinds().count(*kind) != 0 || BuiltInComponentKinds().count(*kind) != 0) {
                return false;
            }
            Fail("unknown kind " + *kind + " of " + node.What());
        }
        try {
            it->second.configure(existing, node.Raw(), m_form);
        } catch (const std::exception& e) {
            Fail(node.What() + " of kind " + *kind + ": " + e.what());
        }
        return true;
    }

    Control& Parent(Node& node) {
        const auto name = node.Text("parent");
        if (!name || *name == m_form.Name()) {
            return m_form;
        }
        auto* parent = dynamic_cast<Control*>(m_form.FindComponent(*name));
        if (parent == nullptr) {
            Fail("unknown parent " + *name + " of " + node.What());
        }
        return *parent;
    }

    void RefuseDuplicate(const std::string& name) {
        if (m_form.FindComponent(name) != nullptr) {
            Fail("a component named " + name + " is already on form " + m_form.Name());
        }
    }

    template <class T>
    T& Lookup(const std::string& name, const std::string& role, const std::string& what) {
        T* found = m_form.Find<T>(name);
        if (found == nullptr) {
            Fail("unknown " + role + " " + name + " of " + what);
        }
        return *found;
    }

    const AnyHandler& Handler(const json& handlerName, const std::string& event, const std::string& what) {
        if (!handlerName.is_string()) {
            Fail("the handler of " + event + " of " + what + " must be a text");
        }
        const AnyHandler* handler = m_form.FindHandler(handlerName.get<std::string>());
        if (handler == nullptr) {
            Fail("handler " + handlerName.get<std::string>() + " of " + event + " of " + what +
                 " is not registered on form " + m_form.Name());
        }
        return *handler;
    }

    void BindEvents(Node& node, Component& component) {
        const json* events = node.Object("events");
        if (events == nullptr) {
            return;
        }
        for (const auto& [event, handlerName] : events->items()) {
            const AnyHandler& handler = Handler(handlerName, event, node.What());
            try {
                component.BindEvent(event, handlerName.get<std::string>(), handler);
            } catch (const std::runtime_error& e) {
                Fail(e.what());
            }
        }
    }

    void ApplyControl(Node& node, Control& control) {
        if (const json* g = node.Object("geometry")) {
            Node geometry(*g, "the geometry of " + node.What());
            Rect r = control.Geometry();
            r.left = geometry.Number("left").value_or(r.left);
            r.top = geometry.Number("top").value_or(r.top);
            r.width = geometry.Number("width").value_or(r.width);
            r.height = geometry.Number("height").value_or(r.height);
            geometry.RefuseUnread();
            control.SetGeometry(r);
        }
        if (const auto align = node.Text("align")) control.SetAlign(ParseAlign(*align, node.What()));
        if (const auto enabled = node.Flag("enabled")) control.SetEnabled(*enabled);
        if (const auto visible = node.Flag("visible")) control.SetVisible(*visible);
        if (const auto order = node.Number("tabOrder")) control.SetTabOrder(*order);
        if (const auto stop = node.Flag("tabStop")) control.SetTabStop(*stop);
        if (const auto hint = node.Text("hint")) control.SetHint(*hint);
        if (const auto showHint = node.Flag("showHint")) control.SetShowHint(*showHint);
        if (const auto color = node.Text("color")) control.SetColor(ReadColor(*color, node.What()));
        if (const auto accessible = node.Text("accessibleName")) control.SetAccessibleName(*accessible);
        if (const json* f = node.Object("font")) {
            Node font(*f, "the font of " + node.What());
            Font value = control.GetFont();
            value.name = font.Text("name").value_or(value.name);
            value.height = font.Number("height").value_or(value.height);
            value.bold = font.Flag("bold").value_or(value.bold);
            if (const auto color = font.Text("color")) control.SetFontColor(ReadColor(*color, font.What()));
            font.RefuseUnread();
            control.SetFont(value);
        }
        ApplyKindProperties(node, control);
        BindEvents(node, control);
    }

    void ApplyKindProperties(Node& node, Control& control) {
        const std::string& what = node.What();
        if (auto* panel = dynamic_cast<Panel*>(&control)) {
            if (const auto caption = node.Text("caption")) panel->SetCaption(*caption);
            const auto inner = node.Text("bevelInner");
            const auto outer = node.Text("bevelOuter");
            panel->SetBevels(inner ? ParseBevel(*inner, what) : panel->BevelInner(),
                             outer ? ParseBevel(*outer, what) : panel->BevelOuter());
        }
        if (auto* label = dynamic_cast<Label*>(&control)) {
            if (const auto caption = node.Text("caption")) label->SetCaption(*caption);
            if (const auto buddy = node.Text("focusControl")) m_buddies.emplace_back(label, *buddy);
        }
        if (auto* edit = dynamic_cast<Edit*>(&control)) {
            if (const auto max = node.Number("maxLength")) edit->SetMaxLength(*max);
            if (const auto readOnly = node.Flag("readOnly")) edit->SetReadOnly(*readOnly);
            if (const auto text = node.Text("text")) edit->SetText(*text);
        }
        if (auto* button = dynamic_cast<SpeedButton*>(&control)) {
            if (const auto caption = node.Text("caption")) button->SetCaption(*caption);
            if (const auto flat = node.Flag("flat")) button->SetFlat(*flat);
            if (const auto shortcut = node.Text("shortcut")) button->SetShortcut(*shortcut);
            const auto glyph = node.Text("glyph");
            const auto count = node.Number("numGlyphs");
            if (glyph || count) {
                button->SetGlyph(glyph.value_or(button->Glyph()), count.value_or(button->NumGlyphs()));
            }
        }
        if (auto* grid = dynamic_cast<DataGrid*>(&control)) {
            if (const auto source = node.Text("dataSource")) {
                grid->SetSource(&Lookup<DataSource>(*source, "data source", what));
            }
            if (const json* columns = node.Array("columns")) {
                grid->SetColumns(ReadColumns(*columns, what));
            }
            if (const json* options = node.Object("options")) {
                grid->SetOptions(ReadGridOptions(*options, grid->Options(), what));
            }
        }
        if (auto* text = dynamic_cast<DataText*>(&control)) {
            const auto source = node.Text("dataSource");
            const auto field = node.Text("dataField");
            if (source || field) {
                DataSource* s = source ? &Lookup<DataSource>(*source, "data source", what) : text->Source();
                text->SetSource(s, field.value_or(text->DataField()));
            }
        }
        if (auto* navigator = dynamic_cast<Navigator*>(&control)) {
            if (const auto source = node.Text("dataSource")) {
                navigator->SetSource(&Lookup<DataSource>(*source, "data source", what));
            }
        }
    }

    static std::vector<GridColumn> ReadColumns(const json& list, const std::string& what) {
        std::vector<GridColumn> columns;
        for (const json& raw : list) {
            Node column(raw, "a column of " + what);
            GridColumn c;
            c.fieldName = column.RequiredText("field");
            c.width = column.Number("width").value_or(-1);
            c.title = column.Text("title").value_or("");
            column.RefuseUnread();
            columns.push_back(std::move(c));
        }
        return columns;
    }

    static GridOptions ReadGridOptions(const json& raw, GridOptions options, const std::string& what) {
        Node node(raw, "the options of " + what);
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

    // Names that may point forward in the definition are resolved once everything is built.
    void ResolveLate() {
        for (const auto& [label, buddy] : m_buddies) {
            label->SetFocusControl(&Lookup<Control>(buddy, "focus control", "control " + label->Name()));
        }
        if (m_activeControl) {
            m_form.SetActiveControl(&Lookup<Control>(*m_activeControl, "active control", "form " + m_form.Name()));
        }
    }

    Form& m_form;
    std::vector<std::pair<Label*, std::string>> m_buddies;
    std::optional<std::string> m_activeControl;
};

}  // namespace

void RegisterComponentKind(const std::string& kind, ComponentFactory factory, ComponentConfigurer configure) {
    if (BuiltInControlKinds().count(kind) != 0 || BuiltInComponentKinds().count(kind) != 0) {
        throw std::logic_error("kind " + kind + " is built in and cannot be registered");
    }
    if (!factory) {
        throw std::logic_error("kind " + kind + " needs a factory");
    }
    Registry()[kind] = RegisteredKind{std::move(factory), std::move(configure)};
}

bool IsComponentKindRegistered(const std::string& kind) { return Registry().count(kind) != 0; }

void LoadFormDefinition(Form& form, const nlohmann::json& definition) {
    try {
        Loader(form).Load(definition);
    } catch (const json::exception& e) {
        Fail(std::string("form ") + form.Name() + ": " + e.what());
    }
}

void LoadFormDefinitionText(Form& form, const std::string& jsonText) {
    json definition;
    try {
        definition = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        Fail("form " + form.Name() + " is no valid JSON: " + e.what());
    }
    LoadFormDefinition(form, definition);
}

void LoadFormDefinitionFile(Form& form, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        Fail("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    LoadFormDefinitionText(form, text.str());
}

Color ParseColor(const std::string& text) {
    static const std::map<std::string, Color> names = {
        {"clNone", Color::Of(Color::System::None)},
        {"clWindowText", Color::Of(Color::System::WindowText)},
        {"clWindow", Color::Of(Color::System::Window)},
        {"clInfoBk", Color::Of(Color::System::InfoBackground)},
        {"clBtnFace", Color::Of(Color::System::ButtonFace)},
        {"clGrayText", Color::Of(Color::System::GrayText)},
        {"clBlack", Color::Rgb(0, 0, 0)},
        {"clWhite", Color::Rgb(255, 255, 255)},
        {"clRed", Color::Rgb(255, 0, 0)},
        {"clGreen", Color::Rgb(0, 128, 0)},
        {"clBlue", Color::Rgb(0, 0, 255)},
        {"clNavy", Color::Rgb(0, 0, 128)},
        {"clMaroon", Color::Rgb(128, 0, 0)},
    };
    if (const auto it = names.find(text); it != names.end()) {
        return it->second;
    }
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (text.size() == 7 && text[0] == '#') {
        int rgb[3];
        bool valid = true;
        for (int i = 0; i < 3; ++i) {
            const int high = hex(text[static_cast<std::size_t>(1 + 2 * i)]);
            const int low = hex(text[static_cast<std::size_t>(2 + 2 * i)]);
            valid = valid && high >= 0 && low >= 0;
            rgb[i] = high * 16 + low;
        }
        if (valid) {
            return Color::Rgb(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                              static_cast<std::uint8_t>(rgb[2]));
        }
    }
    throw std::runtime_error("unknown colour '" + text + "'");
}

}  // namespace ui
