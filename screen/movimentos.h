#pragma once

#include <optional>
#include <string>
#include <vector>

#include "common/average_cost.h"
#include "common/decimal.h"
#include "ui/form.h"
#include "ui/table.h"

// The closing month of the current row of a closing list, as mm/yyyy; empty without rows.
std::string ClosingMonthText(const ui::Table& closing);

// The figures of the current row of a closing list; a value the row does not hold is zero.
common::ClosingFigures ReadClosingFigures(const ui::Table& closing);

// One step of the monthly weighted average cost: what it is and the quantity, value or cost
// it gives.
struct CostStep {
    std::string description;
    std::optional<common::Decimal> quantity;
    std::optional<common::Decimal> value;
    std::optional<common::Decimal> cost;
    bool operator==(const CostStep&) const = default;
};

// How the server comes to the row's average cost, outflow value and closing balance from the
// opening balance and the month's inflows and outflows: its own rule, step by step. The
// average cost of a month without available quantity is the previous month's, which only the
// row knows.
std::vector<CostStep> CostSteps(const common::ClosingFigures& figures);

// The read-only window "Movimentos do produto": the product's movements of the month and the
// computation of its closing row.
class TfrmMovimentosProduto final : public ui::Form {
public:
    struct Heading {
        std::string product;  // code and name
        std::string branch;   // code and name
        std::string month;    // mm/yyyy
    };

    TfrmMovimentosProduto(const Heading& heading, ui::Dataset movements,
                          const common::ClosingFigures& figures);

    ui::Table& cdsMovimentos() const { return *m_cdsMovimentos; }
    ui::Table& cdsCalculo() const { return *m_cdsCalculo; }
    ui::DataGrid& dbgMovimentos() const { return *m_dbgMovimentos; }
    ui::DataGrid& dbgCalculo() const { return *m_dbgCalculo; }

private:
    ui::Table* m_cdsMovimentos = nullptr;
    ui::Table* m_cdsCalculo = nullptr;
    ui::DataGrid* m_dbgMovimentos = nullptr;
    ui::DataGrid* m_dbgCalculo = nullptr;
};
