// A window that renders a small form of the control model with the Qt layer: a selection
// panel with two edits and a search button, a batch edit outside it, tool buttons, a grid
// with its status text and navigator. For trying the rendering without the host.

#include <QApplication>
#include <QCommandLineParser>
#include <QMainWindow>
#include <QMdiArea>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/calendar.h"
#include "qt/platform.h"
#include "ui/application.h"
#include "ui/datasource.h"
#include "ui/form.h"
#include "ui/table.h"

namespace {

constexpr int kClientWidth = 776;

ui::Font BoldLabelFont() {
    return {"MS Sans Serif", -11, true};
}

ui::Label& AddLabel(ui::Control& parent, const std::string& name, const std::string& caption,
                    ui::Rect r) {
    auto& label = parent.Add(std::make_unique<ui::Label>(name));
    label.SetGeometry(r);
    label.SetCaption(caption);
    label.SetFont(BoldLabelFont());
    return label;
}

ui::SpeedButton& AddButton(ui::Control& parent, const std::string& name, const std::string& glyph,
                           const std::string& hint, int left) {
    auto& button = parent.Add(std::make_unique<ui::SpeedButton>(name));
    button.SetGeometry({left, 4, 21, 21});
    button.SetGlyph(":/glyphs/" + glyph + ".svg");
    button.SetHint(hint);
    button.SetShowHint(true);
    return button;
}

ui::Dataset Branches() {
    using T = ui::FieldType;
    ui::Dataset data{{{"CDFILIAL", T::Text, 4}, {"NMFILIAL", T::Text, 40}}, {}};
    for (const auto& [code, name] :
         std::vector<std::pair<std::string, std::string>>{{"0001", "Matriz - São Paulo"},
                                                          {"0002", "Filial Campinas"},
                                                          {"0003", "Filial Curitiba"}}) {
        data.rows.push_back({code, name});
    }
    return data;
}

ui::Dataset Closing() {
    using T = ui::FieldType;
    ui::Dataset data{{{"NMPRODUTO", T::Text, 50},
                      {"QTSALDOINI", T::Float, 0},
                      {"VRSALDOINI", T::Float, 0},
                      {"QTTOTALENTR", T::Float, 0},
                      {"VRTOTALENTR", T::Float, 0},
                      {"VRCUSTOCTBL", T::Float, 0}},
                     {}};
    const std::vector<std::pair<std::string, double>> products{
        {"Parafuso sextavado 1/4", 1200}, {"Porca 1/4", 3400},        {"Arruela lisa", 5100},
        {"Chapa de aço 2mm", 86},         {"Tinta esmalte azul", 40}, {"Rebite pop 4mm", 9000}};
    for (const auto& [name, quantity] : products) {
        const double cost = 0.35 + quantity / 10000.0;
        data.rows.push_back(
            {name, quantity, quantity * cost, quantity / 4, quantity / 4 * cost, cost});
    }
    return data;
}

std::unique_ptr<ui::Form> BuildDemoForm() {
    auto form = std::make_unique<ui::Form>("frmDemo");
    ui::Form& f = *form;
    f.SetStyle(ui::FormStyle::MdiChild);
    f.SetCaption("Demonstração dos controles");
    f.SetGeometry({40, 30, 784, 492});
    f.SetFont({"MS Sans Serif", -11, false});

    auto& menu = f.Add(std::make_unique<ui::Panel>("panMenu"));
    menu.SetGeometry({0, 0, kClientWidth, 28});
    menu.SetAlign(ui::Align::Top);
    auto& generate =
        AddButton(menu, "sbtGeraLote", "generate", "Gera Lote Contábil de Saídas", 181);
    AddButton(menu, "sbtDesfazer", "cancel", "Cancela Lote Contábil de Saídas", 202)
        .SetEnabled(false);
    AddButton(menu, "sbtImprimir", "print", "Imprimir", 238).SetEnabled(false);
    AddButton(menu, "sbtAjuda", "help", "Ajuda", 274);
    auto& close = AddButton(menu, "sbtFechar", "close", "Fechar", 310);
    auto& verify = AddButton(menu, "sbtVerificar", "verify", "Verificar", 346);
    verify.SetShortcut("F5");

    auto& selection = f.Add(std::make_unique<ui::Panel>("panFilial"));
    selection.SetGeometry({0, 28, kClientWidth, 59});
    selection.SetAlign(ui::Align::Top);
    selection.SetBevels(ui::Bevel::Raised, ui::Bevel::None);
    auto& lblFilial = AddLabel(selection, "lblFilial", "Filial", {7, 11, 56, 13});
    auto& code = selection.Add(std::make_unique<ui::Edit>("edtCdFilial"));
    code.SetGeometry({66, 7, 41, 21});
    code.SetMaxLength(4);
    code.SetColor(ui::Color::Of(ui::Color::System::InfoBackground));
    lblFilial.SetFocusControl(&code);
    auto& search = AddButton(selection, "btpPesqFilial", "search", "Pesquisar", 109);
    search.SetGeometry({109, 7, 21, 21});
    auto& name = selection.Add(std::make_unique<ui::Edit>("edtNmFilial"));
    name.SetGeometry({133, 7, 430, 21});
    name.SetEnabled(false);
    name.SetColor(ui::Color::Of(ui::Color::System::ButtonFace));
    name.SetTabOrder(2);
    auto& lblData = AddLabel(selection, "lblData", "Data", {7, 35, 56, 13});
    auto& date = selection.Add(std::make_unique<ui::DateEdit>("depData"));
    date.SetGeometry({66, 32, 95, 21});
    date.SetColor(ui::Color::Of(ui::Color::System::InfoBackground));
    date.SetFontColor(ui::Color::Rgb(0, 0, 255));
    date.SetText(common::Date::Today().ToText());
    date.SetTabOrder(3);
    lblData.SetFocusControl(&date);

    auto& batch = f.Add(std::make_unique<ui::Panel>("panLote"));
    batch.SetGeometry({0, 87, kClientWidth, 26});
    batch.SetAlign(ui::Align::Top);
    batch.SetBevels(ui::Bevel::Raised, ui::Bevel::None);
    batch.SetTabOrder(4);
    auto& lblLote = AddLabel(batch, "lblLote", "Lote", {6, 5, 56, 13});
    auto& lote = batch.Add(std::make_unique<ui::Edit>("edtLote"));
    lote.SetGeometry({65, 3, 133, 21});
    lote.SetMaxLength(20);
    lblLote.SetFocusControl(&lote);

    auto& branches = f.AddComponent(std::make_unique<ui::Table>("qryFilial"));
    branches.AddField({"CDFILIAL", ui::FieldType::Text, 4, "Código", true, ""});
    branches.AddField({"NMFILIAL", ui::FieldType::Text, 40, "Nome", true, ""});
    branches.Load(Branches());

    auto& closing = f.AddComponent(std::make_unique<ui::Table>("cdsFechamento"));
    closing.AddField({"NMPRODUTO", ui::FieldType::Text, 50, "Produto", true, ""});
    for (const auto& [field, label] :
         std::vector<std::pair<std::string, std::string>>{{"QTSALDOINI", "Quantidade Inicial"},
                                                          {"VRSALDOINI", "Saldo Inicial"},
                                                          {"QTTOTALENTR", "Quantidade Entradas"},
                                                          {"VRTOTALENTR", "Valor Entradas"},
                                                          {"VRCUSTOCTBL", "Custo Médio"}}) {
        closing.AddField({field, ui::FieldType::Float, 0, label, true, "#,##0.00"});
    }
    auto& source = f.AddComponent(std::make_unique<ui::DataSource>("dtsFechamento", &closing));

    auto& page = f.Add(std::make_unique<ui::Panel>("pgcPadrao", ui::ControlKind::PageControl));
    page.SetGeometry({0, 113, kClientWidth, 315});
    page.SetAlign(ui::Align::Client);
    page.SetTabOrder(5);
    auto& grid = page.Add(std::make_unique<ui::DataGrid>("dbgPadrao"));
    grid.SetGeometry({4, 4, 762, 299});
    grid.SetAlign(ui::Align::Client);
    grid.SetSource(&source);
    grid.SetColumns({{"NMPRODUTO", 216, ""},
                     {"QTSALDOINI", 92, ""},
                     {"VRSALDOINI", 65, ""},
                     {"QTTOTALENTR", 106, ""},
                     {"VRTOTALENTR", 81, ""},
                     {"VRCUSTOCTBL", -1, ""}});
    ui::GridOptions options;
    options.editing = false;
    options.indicator = false;
    options.alwaysShowSelection = true;
    grid.SetOptions(options);

    auto& bottom = f.Add(std::make_unique<ui::Panel>("panNavigator"));
    bottom.SetGeometry({0, 428, kClientWidth, 30});
    bottom.SetAlign(ui::Align::Bottom);
    auto& status = bottom.Add(std::make_unique<ui::DataText>("dbtNome"));
    status.SetGeometry({8, 8, 500, 17});
    status.SetSource(&source, "NMPRODUTO");
    status.SetFont(BoldLabelFont());
    status.SetFontColor(ui::Color::Rgb(0, 0, 255));
    auto& navigator = bottom.Add(std::make_unique<ui::Navigator>("dbnPadrao"));
    navigator.SetGeometry({kClientWidth - 108, 3, 100, 24});
    navigator.SetSource(&source);

    closing.Load(Closing());
    f.SetActiveControl(&code);

    // Server calls hold the GUI thread; a pause stands for one here.
    const auto busyFor = [&f](int kind) {
        ui::Application& application = ui::Application::Instance();
        application.ShowBusy(f, kind);
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        application.HideBusy();
    };
    generate.OnClick.Bind("sbtGeraLoteClick", [busyFor](ui::Component&) {
        busyFor(1);
        ui::Application::Instance().MessageBox("Operação realizada com sucesso.");
    });
    verify.OnClick.Bind("sbtVerificarClick", [busyFor](ui::Component&) { busyFor(6); });
    close.OnClick.Bind("sbtFecharClick", [&f](ui::Component&) { f.Close(); });
    search.OnClick.Bind("btpPesqFilialClick", [&branches, &code, &name](ui::Component&) {
        std::vector<ui::Field*> fields{&branches.FieldByName("CDFILIAL"),
                                       &branches.FieldByName("NMFILIAL")};
        const auto picked =
            ui::Application::Instance().GetPlatform()->PickRow("Filial", branches, fields);
        if (picked) {
            branches.MoveTo(*picked);
            code.SetText(branches.FieldByName("CDFILIAL").AsString());
            name.SetText(branches.FieldByName("NMFILIAL").AsString());
        }
    });
    code.OnChange.Bind("edtCdFilialChange", [&name](ui::Component&) { name.SetText(""); });
    return form;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("lvx-demo"));
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption quitAfter(QStringLiteral("quit-after"),
                                       QStringLiteral("Quit after <ms> milliseconds."),
                                       QStringLiteral("ms"));
    parser.addOption(quitAfter);
    parser.process(app);

    QMainWindow window;
    auto* area = new QMdiArea(&window);
    window.setCentralWidget(area);
    window.resize(1000, 640);
    qtui::QtPlatform platform(area);
    ui::Application& application = ui::Application::Instance();
    application.SetPlatform(&platform);

    window.show();
    ui::Form& form = application.CreateForm(BuildDemoForm);
    form.Show();
    if (parser.isSet(quitAfter)) {
        QTimer::singleShot(parser.value(quitAfter).toInt(), &app, &QApplication::quit);
    }
    const int result = QApplication::exec();
    while (!application.Forms().empty()) {
        application.Destroy(*application.Forms().back());
    }
    application.SetPlatform(nullptr);
    return result;
}
