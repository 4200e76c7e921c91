#include "framework/base/tfrmpadraogrid.h"

#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "framework/base/framework_kinds.h"
#include "ui/application.h"
#include "ui/form_definition.h"
#include "ui/grid_text.h"

namespace {

constexpr int kClientWidth = 776;
constexpr int kMenuHeight = 28;
constexpr int kNavigatorTop = 428;
constexpr int kNavigatorHeight = 30;
constexpr int kMinClientWidth = 660;
constexpr int kMinClientHeight = 300;

ui::SpeedButton& AddToolButton(ui::Panel& panel, const std::string& name, int left,
                               const std::string& glyph, const std::string& hint) {
    auto& button = panel.Add(std::make_unique<ui::SpeedButton>(name));
    button.SetGeometry({left, 4, 21, 21});
    button.SetFlat(true);
    button.SetGlyph(":/glyphs/" + glyph + ".svg", 2);
    button.SetHint(hint);
    button.SetShowHint(true);
    return button;
}

// The definition parsed once in the process, or null when it is no valid JSON: a screen
// opened again builds its model from the same text, and parsing it was half of building it.
const nlohmann::json* ParsedDefinition(const std::string& jsonText) {
    static std::mutex mutex;
    static std::map<std::string, nlohmann::json, std::less<>> parsed;
    const std::lock_guard lock(mutex);
    auto found = parsed.find(jsonText);
    if (found == parsed.end()) {
        nlohmann::json definition = nlohmann::json::parse(jsonText, nullptr, false);
        if (definition.is_discarded()) {
            return nullptr;
        }
        found = parsed.emplace(jsonText, std::move(definition)).first;
    }
    return &found->second;
}

}  // namespace

TfrmPadraoGrid::TfrmPadraoGrid(std::string name) : ui::Form(std::move(name)) {
    SetStyle(ui::FormStyle::MdiChild);
    SetGeometry({0, 0, 784, 492});
    SetDesignClientSize({kClientWidth, kNavigatorTop + kNavigatorHeight});

    m_panMenu = &Add(std::make_unique<ui::Panel>("panMenu"));
    m_panMenu->SetGeometry({0, 0, kClientWidth, kMenuHeight});
    m_panMenu->SetAlign(ui::Align::Top);
    m_sbtImprimir = &AddToolButton(*m_panMenu, "sbtImprimir", 238, "print", "Imprimir (Ctrl+P)");
    m_sbtImprimir->SetShortcut("Ctrl+P");
    m_sbtImprimir->SetEnabled(false);
    m_sbtAjuda = &AddToolButton(*m_panMenu, "sbtAjuda", 274, "help", "Ajuda");
    m_sbtFechar = &AddToolButton(*m_panMenu, "sbtFechar", 310, "close", "Fechar");
    m_sbtVerificar = &AddToolButton(*m_panMenu, "sbtVerificar", 346, "verify", "Verificar (F5)");
    m_sbtVerificar->SetShortcut("F5");
    m_sbtExportar = &AddToolButton(*m_panMenu, "sbtExportar", 382, "export",
                                   "Exportar planilha (Ctrl+Shift+E)");
    m_sbtExportar->SetShortcut("Ctrl+Shift+E");
    m_sbtExportar->SetEnabled(false);
    // What can be printed can be exported.
    m_sbtImprimir->Changed.Connect([this](ui::Property property) {
        if (property == ui::Property::Enabled) {
            m_sbtExportar->SetEnabled(m_sbtImprimir->Enabled());
        }
    });
    m_lblCodTela = &m_panMenu->Add(std::make_unique<ui::Label>("lblCodTela"));
    m_lblCodTela->SetGeometry({kClientWidth - 80, 8, 72, 13});
    m_lblCodTela->SetAnchors({false, true, true, false});  // stays at the right edge

    m_pgcPadrao = &Add(std::make_unique<ui::Panel>("pgcPadrao", ui::ControlKind::PageControl));
    m_pgcPadrao->SetGeometry({0, kMenuHeight, kClientWidth, kNavigatorTop - kMenuHeight});
    m_pgcPadrao->SetAlign(ui::Align::Client);
    m_dbgPadrao = &m_pgcPadrao->Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
    m_dbgPadrao->SetGeometry({4, 4, kClientWidth - 14, kNavigatorTop - kMenuHeight - 16});
    // The grid fills its page and follows the window; its geometry is the designed size.
    m_dbgPadrao->SetAlign(ui::Align::Client);
    m_dbgPadrao->SetMenuButtons(
        {{"Imprimir...", m_sbtImprimir}, {"Exportar planilha...", m_sbtExportar}});

    m_panNavigator = &Add(std::make_unique<ui::Panel>("panNavigator"));
    m_panNavigator->SetGeometry({0, kNavigatorTop, kClientWidth, kNavigatorHeight});
    m_panNavigator->SetAlign(ui::Align::Bottom);
    m_dbtNome = &m_panNavigator->Add(std::make_unique<ui::DataText>("dbtNome"));
    m_dbtNome->SetGeometry({8, 8, 500, 17});
    m_dbnPadrao = &m_panNavigator->Add(std::make_unique<ui::Navigator>("dbnPadrao"));
    m_dbnPadrao->SetGeometry({kClientWidth - 108, 3, 100, 24});
    m_dbnPadrao->SetAnchors({false, true, true, false});
    // Below this the window scrolls rather than cutting controls: the selection panel's
    // widest field and the code, a few grid rows between the panels.
    SetMinSize({kMinClientWidth, kMinClientHeight});

    m_msgPadrao = &AddComponent(std::make_unique<TMessages>("msgPadrao"));
    m_msgPadrao->SetMessages({"Excl|Confirma exclusão?"});

    // Registered by name for a derived screen's definition, and bound here too, so a screen
    // without a definition behaves the same. The calls are virtual: overrides take effect.
    const ui::NotifyHandler formCreate = [this](ui::Component& sender) { FormCreate(sender); };
    const ui::CloseHandler formClose = [this](ui::Component& sender, ui::CloseAction& action) {
        FormClose(sender, action);
    };
    const ui::NotifyHandler verify = [this](ui::Component& sender) { sbtVerificarClick(sender); };
    const ui::NotifyHandler close = [this](ui::Component&) { Close(); };
    const ui::NotifyHandler help = [this](ui::Component&) {
        ui::Application::Instance().MessageBox(HelpText());
    };
    const ui::NotifyHandler print = [this](ui::Component&) { Imprimir(); };
    const ui::NotifyHandler exportSheet = [this](ui::Component&) { ExportarPlanilha(); };
    RegisterHandler("FormCreate", formCreate);
    RegisterHandler("FormClose", formClose);
    RegisterHandler("sbtVerificarClick", verify);
    RegisterHandler("sbtFecharClick", close);
    RegisterHandler("sbtAjudaClick", help);
    RegisterHandler("sbtImprimirClick", print);
    RegisterHandler("sbtExportarClick", exportSheet);
    OnCreate.Bind("FormCreate", formCreate);
    OnClose.Bind("FormClose", formClose);
    m_sbtVerificar->OnClick.Bind("sbtVerificarClick", verify);
    m_sbtFechar->OnClick.Bind("sbtFecharClick", close);
    m_sbtAjuda->OnClick.Bind("sbtAjudaClick", help);
    m_sbtImprimir->OnClick.Bind("sbtImprimirClick", print);
    m_sbtExportar->OnClick.Bind("sbtExportarClick", exportSheet);
}

void TfrmPadraoGrid::LoadDefinition(const std::string& jsonText,
                                    const net::TransportFactory& transport) {
    const ui::Kinds kinds = lvx::FrameworkKinds(transport);
    if (const nlohmann::json* definition = ParsedDefinition(jsonText)) {
        ui::LoadFormDefinition(*this, *definition, kinds);
    } else {
        // Parsed again to word the fault.
        ui::LoadFormDefinitionText(*this, jsonText, kinds);
    }
}

void TfrmPadraoGrid::FormCreate(ui::Component&) {
    m_sbtVerificar->SetEnabled(Disponivel());
    m_sbtImprimir->SetEnabled(false);
}

void TfrmPadraoGrid::FormClose(ui::Component&, ui::CloseAction& action) {
    action = ui::CloseAction::Free;
}

void TfrmPadraoGrid::sbtVerificarClick(ui::Component&) {}

bool TfrmPadraoGrid::Disponivel() const {
    return true;
}

std::string TfrmPadraoGrid::TitleWithCode() const {
    std::string text = Caption();
    if (!m_lblCodTela->Caption().empty()) {
        text += " (" + m_lblCodTela->Caption() + ")";
    }
    return text;
}

std::vector<std::string> TfrmPadraoGrid::ReportHeading() const {
    return {};
}

void TfrmPadraoGrid::Imprimir() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char printed[40];
    std::strftime(printed, sizeof printed, "Impresso em %d/%m/%Y às %H:%M", &local);
    ui::Application::Instance().PreviewReport(
        ui::GridReport(*m_dbgPadrao, TitleWithCode(), ReportHeading(), printed));
}

void TfrmPadraoGrid::ExportarPlanilha() {
    ui::Sheet sheet = ui::GridSheet(*m_dbgPadrao, TitleWithCode(), ReportHeading());
    sheet.name = m_lblCodTela->Caption().empty() ? Caption() : m_lblCodTela->Caption();
    ui::Application::Instance().SaveSheet(sheet, Caption() + ".xlsx");
}

std::string TfrmPadraoGrid::HelpText() const {
    return TitleWithCode() +
           "\n\nVerificar (F5): carrega de novo os dados da tela.\n"
           "Fechar: fecha a tela.";
}
