#include "screen/movimentos.h"

#include <memory>

#include "ui/control.h"
#include "ui/datasource.h"

namespace {

using common::kCostPlaces;
using common::kQuantityPlaces;
using common::kValuePlaces;

ui::Variant Cell(const std::optional<common::Decimal>& value) {
    return value ? ui::Variant(value->ToDouble()) : ui::Variant();
}

ui::DataGrid& AddGrid(ui::Form& form, const std::string& name, ui::Table& table,
                      std::vector<ui::GridColumn> columns, const ui::Rect& geometry) {
    auto& source = form.AddComponent(std::make_unique<ui::DataSource>("dts" + name, &table));
    auto& grid = form.Add(std::make_unique<ui::DataGrid>("dbg" + name));
    grid.SetGeometry(geometry);
    ui::GridOptions options;
    options.editing = false;
    options.indicator = false;
    options.alwaysShowSelection = true;
    grid.SetOptions(options);
    grid.SetColumns(std::move(columns));
    grid.SetSource(&source);
    return grid;
}

ui::Label& AddLabel(ui::Form& form, const std::string& name, const std::string& caption,
                    const ui::Rect& geometry, bool bold = false) {
    auto& label = form.Add(std::make_unique<ui::Label>(name));
    label.SetGeometry(geometry);
    label.SetCaption(caption);
    if (bold) {
        ui::Font font = label.GetFont();
        font.bold = true;
        label.SetFont(font);
    }
    return label;
}

const char* OutflowStep(common::OutflowValuation valuation) {
    switch (valuation) {
        case common::OutflowValuation::AtAverage:
            return "(−) Saídas = quantidade × valor ÷ quantidade disponível (2 casas)";
        case common::OutflowValuation::WholeAvailable:
            return "(−) Saídas: todo o disponível, com todo o valor";
        case common::OutflowValuation::AtPreviousCost:
            return "(−) Saídas = quantidade × custo médio (2 casas)";
    }
    return "";
}

common::Decimal Figure(const ui::Table& table, const char* field, int places) {
    const std::optional<common::Decimal> value =
        common::Decimal::FromDouble(table.FieldByName(field).AsFloat());
    return value ? value->RoundedTo(places) : common::Decimal();
}

}  // namespace

std::string ClosingMonthText(const ui::Table& closing) {
    const std::string day = closing.FieldByName("DTCOMPCTBL").AsString();  // dd/mm/yyyy
    return day.size() > 3 ? day.substr(3) : std::string();
}

common::ClosingFigures ReadClosingFigures(const ui::Table& t) {
    return {Figure(t, "QTSALDOINI", kQuantityPlaces),  Figure(t, "VRSALDOINI", kValuePlaces),
            Figure(t, "QTTOTALENTR", kQuantityPlaces), Figure(t, "VRTOTALENTR", kValuePlaces),
            Figure(t, "VRCUSTOCTBL", kCostPlaces),     Figure(t, "QTTOTALSAID", kQuantityPlaces),
            Figure(t, "VRSAIDAS", kValuePlaces),       Figure(t, "QTSALDOFIN", kQuantityPlaces),
            Figure(t, "VRSALDOFIN", kValuePlaces)};
}

std::vector<CostStep> CostSteps(const common::ClosingFigures& f) {
    common::ClosingFigures closed = f;
    common::CloseAtAverageCost(closed, f.vrCustoCtbl);
    const common::OutflowValuation valuation = common::ValuationOf(f);
    const bool available = valuation != common::OutflowValuation::AtPreviousCost;
    return {
        {"Saldo inicial", f.qtSaldoIni, f.vrSaldoIni, {}},
        {"(+) Entradas do mês", f.qtTotalEntr, f.vrTotalEntr, {}},
        {"(=) Disponível", f.AvailableQuantity(), f.AvailableValue(), {}},
        {available ? "Custo médio = valor ÷ quantidade disponível (6 casas)"
                   : "Custo médio do mês anterior (não há quantidade disponível)",
         {},
         {},
         closed.vrCustoCtbl},
        {OutflowStep(valuation), f.qtTotalSaid, closed.vrSaidas, {}},
        {"(=) Saldo final", closed.qtSaldoFin, closed.vrSaldoFin, {}},
    };
}

TfrmMovimentosProduto::TfrmMovimentosProduto(const Heading& heading, ui::Dataset movements,
                                             const common::ClosingFigures& figures)
    : ui::Form("frmMovimentosProduto") {
    SetCaption("Movimentos do produto");
    SetGeometry({200, 120, 780, 520});
    SetDefaultCloseAction(ui::CloseAction::Free);

    AddLabel(*this, "lblProduto", "Produto: " + heading.product, {8, 8, 660, 16}, true);
    AddLabel(*this, "lblFilial",
             "Filial: " + heading.branch + "    Mês de fechamento: " + heading.month,
             {8, 28, 660, 16});
    AddLabel(*this, "lblMovimentos", "Movimentos do mês", {8, 52, 660, 16}, true);

    m_cdsMovimentos = &AddComponent(std::make_unique<ui::Table>("cdsMovimentos"));
    m_cdsMovimentos->AddField({"DTMOVIMENTO", ui::FieldType::DateTime, 0, "Data", true, ""});
    ui::Field& typeField =
        m_cdsMovimentos->AddField({"TPMOVIMENTO", ui::FieldType::Text, 1, "Tipo", true, ""});
    typeField.OnGetText.Bind("cdsMovimentosTPMOVIMENTOGetText",
                             [](ui::Field& field, std::string& text, bool) {
                                 const std::string kind = field.AsString();
                                 text = kind == "E" ? "Entrada" : kind == "S" ? "Saída" : kind;
                             });
    m_cdsMovimentos->AddField(
        {"QTMOVIMENTO", ui::FieldType::Float, 0, "Quantidade", true, "#,##0.0000"});
    m_cdsMovimentos->AddField({"VRMOVIMENTO", ui::FieldType::Float, 0, "Valor", true, "#,##0.00"});
    m_dbgMovimentos = &AddGrid(*this, "Movimentos", *m_cdsMovimentos,
                               {{"DTMOVIMENTO", 110, ""},
                                {"TPMOVIMENTO", 110, ""},
                                {"QTMOVIMENTO", 140, ""},
                                {"VRMOVIMENTO", 140, ""}},
                               {8, 70, 764, 200});
    m_cdsMovimentos->Load(std::move(movements));

    AddLabel(*this, "lblCalculo", "Cálculo do custo médio do mês", {8, 282, 660, 16}, true);
    m_cdsCalculo = &AddComponent(std::make_unique<ui::Table>("cdsCalculo"));
    m_cdsCalculo->AddField({"DSCALCULO", ui::FieldType::Text, 100, "Cálculo", true, ""});
    m_cdsCalculo->AddField(
        {"QTCALCULO", ui::FieldType::Float, 0, "Quantidade", true, "#,##0.0000"});
    m_cdsCalculo->AddField({"VRCALCULO", ui::FieldType::Float, 0, "Valor", true, "#,##0.00"});
    m_cdsCalculo->AddField(
        {"VRCUSTO", ui::FieldType::Float, 0, "Custo médio", true, "#,##0.000000"});
    m_dbgCalculo = &AddGrid(*this, "Calculo", *m_cdsCalculo,
                            {{"DSCALCULO", 420, ""},
                             {"QTCALCULO", 100, ""},
                             {"VRCALCULO", 100, ""},
                             {"VRCUSTO", 110, ""}},
                            {8, 300, 764, 180});
    ui::Dataset steps;
    steps.columns = {{"DSCALCULO", ui::FieldType::Text, 100},
                     {"QTCALCULO", ui::FieldType::Float, 0},
                     {"VRCALCULO", ui::FieldType::Float, 0},
                     {"VRCUSTO", ui::FieldType::Float, 0}};
    for (const CostStep& step : CostSteps(figures)) {
        steps.rows.push_back(
            {step.description, Cell(step.quantity), Cell(step.value), Cell(step.cost)});
    }
    m_cdsCalculo->Load(std::move(steps));
    SetActiveControl(m_dbgMovimentos);
}
