#include "common/average_cost.h"

namespace common {

OutflowValuation ValuationOf(const ClosingFigures& figures) {
    const Decimal available = figures.AvailableQuantity();
    if (available <= Decimal()) {
        return OutflowValuation::AtPreviousCost;
    }
    return figures.qtTotalSaid == available ? OutflowValuation::WholeAvailable
                                            : OutflowValuation::AtAverage;
}

void CloseAtAverageCost(ClosingFigures& f, Decimal previousCost) {
    const Decimal available = f.AvailableQuantity();
    f.vrCustoCtbl =
        ValuationOf(f) == OutflowValuation::AtPreviousCost
            ? previousCost
            : Decimal::MulDiv(f.AvailableValue(), Decimal::FromInteger(1), available, kCostPlaces);
    f.vrSaidas = OutflowValue(f, f.qtTotalSaid);
    f.qtSaldoFin = available - f.qtTotalSaid;
    f.vrSaldoFin = f.AvailableValue() - f.vrSaidas;
}

Decimal OutflowValue(const ClosingFigures& f, Decimal quantity) {
    const Decimal available = f.AvailableQuantity();
    if (available <= Decimal()) {
        return Decimal::MulDiv(quantity, f.vrCustoCtbl, Decimal::FromInteger(1), kValuePlaces);
    }
    // So that an emptied stock keeps no value.
    if (quantity == available) {
        return f.AvailableValue();
    }
    return Decimal::MulDiv(f.AvailableValue(), quantity, available, kValuePlaces);
}

}  // namespace common
