/*
 * Closes a product's month in place: ValuationOf picks the case from the available and outgoing
 * quantities, and CloseAtAverageCost then writes cost, outflow value and final balance.
 */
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
    const Decimal one = Decimal::FromInteger(1);
    const Decimal available = f.AvailableQuantity();
    const Decimal availableValue = f.AvailableValue();
    switch (ValuationOf(f)) {
        case OutflowValuation::AtAverage:
            f.vrCustoCtbl = Decimal::MulDiv(availableValue, one, available, kCostPlaces);
            // Divides once from the unrounded ratio: 3 available worth 10.00 with 2 out gives
            // 6.67, and a cost of 3.333333.
            f.vrSaidas = Decimal::MulDiv(availableValue, f.qtTotalSaid, available, kValuePlaces);
            break;
        case OutflowValuation::WholeAvailable:
            f.vrCustoCtbl = Decimal::MulDiv(availableValue, one, available, kCostPlaces);
            f.vrSaidas = availableValue;
            break;
        case OutflowValuation::AtPreviousCost:
            f.vrCustoCtbl = previousCost;
            f.vrSaidas = Decimal::MulDiv(f.qtTotalSaid, previousCost, one, kValuePlaces);
            break;
    }
    f.qtSaldoFin = available - f.qtTotalSaid;
    // Subtracting the rounded outflow, rather than multiplying by the cost, keeps the balance
    // exact: 10.00 less 6.67 leaves 3.33.
    f.vrSaldoFin = availableValue - f.vrSaidas;
}

}  // namespace common
