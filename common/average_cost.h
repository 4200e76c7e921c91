#pragma once

#include "common/decimal.h"

namespace common {

// Places of the closing's figures, as stored and as rounded.
inline constexpr int kQuantityPlaces = 4;
inline constexpr int kValuePlaces = 2;
inline constexpr int kCostPlaces = 6;

// The nine figures of one product's closing for one month, named as the closing row's
// columns.
struct ClosingFigures {
    Decimal qtSaldoIni;
    Decimal vrSaldoIni;
    Decimal qtTotalEntr;
    Decimal vrTotalEntr;
    Decimal vrCustoCtbl;
    Decimal qtTotalSaid;
    Decimal vrSaidas;
    Decimal qtSaldoFin;
    Decimal vrSaldoFin;

    // The opening balance and the month's inflows.
    Decimal AvailableQuantity() const { return qtSaldoIni + qtTotalEntr; }
    Decimal AvailableValue() const { return vrSaldoIni + vrTotalEntr; }
    bool operator==(const ClosingFigures&) const = default;
};

// How the month's outflows are valued.
enum class OutflowValuation {
    // Outflow quantity × available value ÷ available quantity, rounded to cents in one step.
    AtAverage,
    // Everything available went out: with the whole available value, so that no value stays
    // without quantity.
    WholeAvailable,
    // Nothing available (QA <= 0): outflow quantity × the previous cost, rounded to cents.
    AtPreviousCost,
};

OutflowValuation ValuationOf(const ClosingFigures& figures);

// The monthly periodic weighted average: fills in the average cost (available value ÷
// available quantity, six places), the outflows' value and the closing balance from the
// opening balance and the month's inflows and outflows of `figures`. `previousCost` is the
// product's last cost (0 when it had none), which stands when nothing is available. Rounding
// is half away from zero.
void CloseAtAverageCost(ClosingFigures& figures, Decimal previousCost);

}  // namespace common
