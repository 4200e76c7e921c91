#include "appserver/closing.h"

namespace appserver {

bool ClosingFigures::IsShown() const {
    return !qtSaldoIni.IsZero() || !vrSaldoIni.IsZero() || !qtTotalEntr.IsZero() ||
           !vrTotalEntr.IsZero() || !qtTotalSaid.IsZero();
}

ClosingFigures CloseMonth(const Balance& opening, const MonthTotals& month) {
    ClosingFigures f;
    f.qtSaldoIni = opening.qty;
    f.vrSaldoIni = opening.value;
    f.qtTotalEntr = month.qtIn;
    f.vrTotalEntr = month.vrIn;
    f.qtTotalSaid = month.qtOut;
    const Decimal available = opening.qty + month.qtIn;
    const Decimal availableValue = opening.value + month.vrIn;
    if (available > Decimal()) {
        f.vrCustoCtbl =
            Decimal::MulDiv(availableValue, Decimal::FromInteger(1), available, kCostPlaces);
        // Taking out everything takes the whole value, so no value stays without quantity.
        f.vrSaidas = month.qtOut == available
                         ? availableValue
                         : Decimal::MulDiv(availableValue, month.qtOut, available, kValuePlaces);
    } else {
        f.vrCustoCtbl = opening.cost;
        f.vrSaidas =
            Decimal::MulDiv(month.qtOut, opening.cost, Decimal::FromInteger(1), kValuePlaces);
    }
    f.qtSaldoFin = available - month.qtOut;
    f.vrSaldoFin = availableValue - f.vrSaidas;
    return f;
}

void ClosingChain::Advance(const MonthMovements& month) {
    for (const auto& [product, totals] : month) {
        auto found = m_balances.find(product);
        Balance closing =
            CloseMonth(found == m_balances.end() ? Balance{} : found->second, totals).Closing();
        if (closing.IsZero()) {
            if (found != m_balances.end()) {
                m_balances.erase(found);
            }
        } else {
            m_balances.insert_or_assign(product, closing);
        }
    }
}

MonthClosings ClosingChain::Close(const MonthMovements& month) const {
    MonthClosings closings;
    for (const auto& [product, balance] : m_balances) {
        auto moved = month.find(product);
        closings.emplace(product,
                         CloseMonth(balance, moved == month.end() ? MonthTotals{} : moved->second));
    }
    for (const auto& [product, totals] : month) {
        if (!m_balances.contains(product)) {
            closings.emplace(product, CloseMonth(Balance{}, totals));
        }
    }
    return closings;
}

}  // namespace appserver
