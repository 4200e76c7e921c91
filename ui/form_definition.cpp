/*
 * Fills a form from a JSON definition. File, text and parsed JSON each have an entry point, and
 * each hands on to the next until Loader does the work. Loader takes the form's settings first,
 * then the components, then the controls, and last runs the work that had to wait until everything
 * exists. Values are read through DefinitionNode, which keeps track of the keys read, so a node is
 * checked for leftovers only after its kind's setup has had its turn. Properties absent from the
 * definition keep the value the object already has, which is what lets a definition adjust
 * inherited controls.
 */
#include "ui/form_definition.h"

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "ui/control.h"
#include "ui/definition_node.h"
#include "ui/form.h"

namespace ui {

namespace {

using nlohmann::json;

// Adds the node to ParseColor's error. The two texts are worded to join up: "has " and "unknown
// colour 'clPink'". Fail must not return, since no colour follows it.
Color ReadColor(const std::string& text, const DefinitionNode& node) {
    try {
        return ParseColor(text);
    } catch (const std::runtime_error& e) {
        node.Fail("has " + std::string(e.what()));
    }
}

// Builds the nodes of a definition. It reads the keys that every node has (name, kind,
// inherited, parent, index, events), the form's settings and the common control
// properties; each kind's setup reads what the kind adds, from the same node, and then the
// node refuses whatever nobody read.
class Loader final {
public:
    Loader(Form& form, const Kinds& kinds) : m_form(form), m_kinds(kinds), m_context(form) {}

    void Load(const json& definition) {
        DefinitionNode root(definition, "the definition");
        if (auto formNode = root.Object("form")) {
            formNode->Describe("form " + m_form.Name());
            LoadForm(*formNode);
        }
        // Components are on the form before the first control is made, whatever the order of the
        // two lists in the JSON.
        if (auto components = root.Nodes("components")) {
            for (DefinitionNode& node : *components) {
                LoadComponent(node, false);
            }
        }
        if (auto controls = root.Nodes("controls")) {
            for (DefinitionNode& node : *controls) {
                LoadComponent(node, true);
            }
        }
        // By now the three known keys have been asked for, so any other key at the top level is
        // refused, and that before the postponed work starts.
        root.RefuseUnread();
        // The postponed tasks hold this Loader's address, so they have to run before Load returns:
        // the Loader is a temporary of LoadFormDefinition.
        m_context.RunLater();
    }

private:
    void LoadForm(DefinitionNode& node) {
        static const std::map<std::string, FormStyle> styles = {{"Normal", FormStyle::Normal},
                                                                {"MdiChild", FormStyle::MdiChild},
                                                                {"MdiForm", FormStyle::MdiForm}};
        // The name is optional here; when given, it guards against loading the definition of
        // another form.
        if (const auto name = node.Text("name"); name && *name != m_form.Name()) {
            FailDefinition("the definition is for form " + *name + ", not " + m_form.Name());
        }
        if (const auto style = node.Choice("style", styles)) {
            m_form.SetStyle(*style);
        }
        if (const auto height = node.Number("textHeight")) {
            m_form.SetTextHeight(*height);
        }
        if (const auto active = node.Text("activeControl")) {
            // The controls do not exist yet, so the lookup waits for RunLater. The node is
            // captured by copy because the caller's node is gone by then.
            m_context.Later([this, name = *active, node] {
                m_form.SetActiveControl(&m_context.Find<Control>(node, "active control", name));
            });
        }
        // The form is a control too and takes the same geometry, colour and font keys as the
        // others.
        ApplyControl(node, m_form);
        Setup(m_kinds.KindOf(m_form), m_form, node);
        BindEvents(node, m_form);
        node.RefuseUnread();
    }

    void LoadComponent(DefinitionNode& node, bool underControls) {
        const std::string name = node.RequiredText("name");
        node.Describe((underControls ? "control " : "component ") + name);
        if (node.Flag("inherited").value_or(false)) {
            LoadInherited(node, name, underControls);
        } else {
            LoadNew(node, name, underControls);
        }
        // Has to stay last: the kind's setup reads its own keys in the calls above, and an earlier
        // check would refuse them.
        node.RefuseUnread();
    }

    void LoadNew(DefinitionNode& node, const std::string& name, bool underControls) {
        // Names are unique across components, controls and the form itself, because FindComponent
        // searches them all.
        if (m_form.FindComponent(name) != nullptr) {
            node.Fail("is already on form " + m_form.Name());
        }
        const std::string kindName = node.RequiredText("kind");
        const Kind* kind = m_kinds.Find(kindName);
        if (kind == nullptr) {
            node.Fail("has unknown kind " + kindName);
        }
        std::unique_ptr<Component> component =
            Guarded(node, kindName, [&] { return kind->create(name); });
        // Parents, active controls and inherited nodes are found by name, so a factory that
        // returns nothing or another name is refused at once.
        if (component == nullptr || component->Name() != name) {
            node.Fail("was not made by the factory of kind " + kindName);
        }
        Component* added = nullptr;
        if (auto* control = dynamic_cast<Control*>(component.get())) {
            if (!underControls) {
                node.Fail("of kind " + kindName + " is a control: it belongs under \"controls\"");
            }
            // The parent and the index are read while `component` still owns the new control, so a
            // failure in either frees it. Only then does ownership pass to the parent.
            Control& parent = Parent(node);
            // Without an index, -1 becomes the largest std::size_t, a position beyond any existing
            // child.
            const auto index = static_cast<std::size_t>(node.Number("index").value_or(-1));
            component.release();
            added = &parent.Insert(index, std::unique_ptr<Control>(control));
            ApplyControl(node, *control);
        } else {
            if (underControls) {
                node.Fail("of kind " + kindName +
                          " is no control: it belongs under \"components\"");
            }
            added = &m_form.AddComponent(std::move(component));
        }
        // The kind's setup runs after the common properties and can build on them. Events are
        // bound last, so the handlers named here are not yet attached while the properties are
        // being set.
        Setup(kind, *added, node);
        BindEvents(node, *added);
    }

    void LoadInherited(DefinitionNode& node, const std::string& name, bool underControls) {
        Component* existing = m_form.FindComponent(name);
        auto* control = dynamic_cast<Control*>(existing);
        // The component must exist and stand in the right list: a table listed under "controls"
        // gives no Control, so true != false and the node fails.
        if (existing == nullptr || underControls != (control != nullptr)) {
            node.Fail("is inherited, but it is not on the form");
        }
        if (node.Has("parent") || node.Has("index")) {
            node.Fail("is inherited and cannot move to another parent");
        }
        // The kind may be null, for an object whose kind is not known. Setup then does nothing,
        // and keys meant for a kind stay unread and are refused by LoadComponent.
        const Kind* kind = m_kinds.KindOf(*existing);
        if (const auto kindName = node.Text("kind")) {
            kind = m_kinds.Find(*kindName);
            if (kind == nullptr) {
                node.Fail("has unknown kind " + *kindName);
            }
            // A kind named in the node replaces the one found, provided it accepts the existing
            // object; its setup is the one that runs.
            if (!kind->isA(*existing)) {
                node.Fail("is no " + *kindName);
            }
        }
        if (control != nullptr) {
            ApplyControl(node, *control);
        }
        Setup(kind, *existing, node);
        BindEvents(node, *existing);
    }

    void Setup(const Kind* kind, Component& component, DefinitionNode& node) {
        if (kind != nullptr && kind->setup) {
            Guarded(node, "", [&] { kind->setup(component, node, m_context); });
        }
    }

    // A kind's own code may fail with any exception; the node names where it happened.
    template <class F>
    static std::invoke_result_t<F> Guarded(const DefinitionNode& node, const std::string& kindName,
                                           F&& run) {
        // A DefinitionError passes unchanged because it already tells where it arose; any other
        // standard exception is turned into a failure of this node. Exceptions not derived from
        // std::exception go through untouched.
        try {
            return run();
        } catch (const DefinitionError&) {
            throw;
        } catch (const std::exception& e) {
            node.Fail((kindName.empty() ? std::string() : "of kind " + kindName + " ") +
                      "failed: " + e.what());
        }
    }

    Control& Parent(DefinitionNode& node) {
        const auto name = node.Text("parent");
        // No parent, or the form's own name, means the form. Any other parent is looked up at
        // once, not postponed, so it has to be listed before its children or be on the form
        // already.
        if (!name || *name == m_form.Name()) {
            return m_form;
        }
        return m_context.Find<Control>(node, "parent", *name);
    }

    void BindEvents(DefinitionNode& node, Component& component) {
        // The context goes through the node's events and supplies the handlers; the virtual
        // BindEvent then decides which event names the component accepts.
        m_context.BindEvents(node, [&](const std::string& event, const std::string& handlerName,
                                       const AnyHandler& handler) {
            component.BindEvent(event, handlerName, handler);
        });
    }

    void ApplyControl(DefinitionNode& node, Control& control) {
        static const std::map<std::string, Align> aligns = {
            {"None", Align::None}, {"Top", Align::Top},     {"Bottom", Align::Bottom},
            {"Left", Align::Left}, {"Right", Align::Right}, {"Client", Align::Client}};
        if (auto geometry = node.Object("geometry")) {
            // Starts from the current rectangle, so a partial geometry changes only what it names:
            // "left": 10 on a control at 0, 0 sized 100 x 20 gives 10, 0 and 100 x 20.
            Rect r = control.Geometry();
            r.left = geometry->Number("left").value_or(r.left);
            r.top = geometry->Number("top").value_or(r.top);
            r.width = geometry->Number("width").value_or(r.width);
            r.height = geometry->Number("height").value_or(r.height);
            // A nested object keeps its own record of keys read; the check on the outer node comes
            // separately.
            geometry->RefuseUnread();
            control.SetGeometry(r);
        }
        if (const auto align = node.Choice("align", aligns))
            control.SetAlign(*align);
        if (const auto enabled = node.Flag("enabled"))
            control.SetEnabled(*enabled);
        if (const auto visible = node.Flag("visible"))
            control.SetVisible(*visible);
        if (const auto order = node.Number("tabOrder"))
            control.SetTabOrder(*order);
        if (const auto stop = node.Flag("tabStop"))
            control.SetTabStop(*stop);
        if (const auto hint = node.Text("hint"))
            control.SetHint(*hint);
        if (const auto showHint = node.Flag("showHint"))
            control.SetShowHint(*showHint);
        if (const auto color = node.Text("color"))
            control.SetColor(ReadColor(*color, node));
        if (const auto accessible = node.Text("accessibleName"))
            control.SetAccessibleName(*accessible);
        if (auto font = node.Object("font")) {
            // The font is changed in a copy and set once, with the keys not given keeping their
            // present values.
            Font value = control.GetFont();
            value.name = font->Text("name").value_or(value.name);
            value.height = font->Number("height").value_or(value.height);
            value.bold = font->Flag("bold").value_or(value.bold);
            if (const auto color = font->Text("color"))
                control.SetFontColor(ReadColor(*color, *font));
            font->RefuseUnread();
            control.SetFont(value);
        }
    }

    Form& m_form;
    const Kinds& m_kinds;
    // One context serves the whole load: LoadForm and the kinds' setups share it, and Load runs
    // what was postponed in it.
    DefinitionContext m_context;
};

}  // namespace

void LoadFormDefinition(Form& form, const nlohmann::json& definition, const Kinds& kinds) {
    try {
        Loader(form, kinds).Load(definition);
    } catch (const json::exception& e) {
        FailDefinition(std::string("form ") + form.Name() + ": " + e.what());
    }
}

void LoadFormDefinitionText(Form& form, const std::string& jsonText, const Kinds& kinds) {
    json definition;
    try {
        definition = json::parse(jsonText);
    } catch (const json::parse_error& e) {
        FailDefinition("form " + form.Name() + " is no valid JSON: " + e.what());
    }
    LoadFormDefinition(form, definition, kinds);
}

void LoadFormDefinitionFile(Form& form, const std::filesystem::path& path, const Kinds& kinds) {
    // Binary mode hands the bytes to the parser without line-end translation. An empty file opens
    // normally and fails later as invalid JSON.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        FailDefinition("cannot read " + path.string());
    }
    std::ostringstream text;
    text << in.rdbuf();
    LoadFormDefinitionText(form, text.str(), kinds);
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
    // Names match exactly, including case; the hexadecimal digits below may be in either case.
    if (const auto it = names.find(text); it != names.end()) {
        return it->second;
    }
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // Marks a character that is no hexadecimal digit; the loop below tests for it before the
        // value is used.
        return -1;
    };
    if (text.size() == 7 && text[0] == '#') {
        int rgb[3];
        bool valid = true;
        for (int i = 0; i < 3; ++i) {
            // Each colour part takes two digits after the '#', at positions 1-2, 3-4 and 5-6.
            // "#1E90ff" gives 1 * 16 + 14 = 30, then 144 and 255.
            const int high = hex(text[static_cast<std::size_t>(1 + 2 * i)]);
            const int low = hex(text[static_cast<std::size_t>(2 + 2 * i)]);
            valid = valid && high >= 0 && low >= 0;
            rgb[i] = high * 16 + low;
        }
        // One bad digit sends the whole text on to the error below. With valid digits each part
        // lies between 0 and 255, so the casts lose nothing.
        if (valid) {
            return Color::Rgb(static_cast<std::uint8_t>(rgb[0]), static_cast<std::uint8_t>(rgb[1]),
                              static_cast<std::uint8_t>(rgb[2]));
        }
    }
    throw std::runtime_error("unknown colour '" + text + "'");
}

}  // namespace ui
