#pragma once

#include <map>
#include <string>

#include "appserver/decimal.h"

namespace appserver {

// Places of the closing figures, as stored and as rounded.
inline constexpr int kQuantityPlaces = 4;
inline constexpr int kValuePlaces = 2;
inline constexpr int kCostPlaces = 6;

// One product's movements in one month.
struct MonthTotals {
    Decimal qtIn;
    Decimal vrIn;
    Decimal qtOut;

    bool IsZero() const { return qtIn.IsZero() && vrIn.IsZero() && qtOut.IsZero(); }
};

// What a month hands to the next: the closing balance and the average cost, which the next
// month needs when it has no quantity to average over.
struct Balance {
    Decimal qty;
    Decimal value;
    Decimal cost;

    bool IsZero() const { return qty.IsZero() && value.IsZero() && cost.IsZero(); }
};

// One product's closing for one month, with the names of the closing row.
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

    // A product shows in the month when it opens with a balance or moves.
    bool IsShown() const;
    Balance Closing() const { return {qtSaldoFin, vrSaldoFin, vrCustoCtbl}; }
    bool operator==(const ClosingFigures&) const = default;
};

// The monthly periodic weighted average of one product.
ClosingFigures CloseMonth(const Balance& opening, const MonthTotals& month);

// Products by code.
using Balances = std::map<std::string, Balance>;
using MonthMovements = std::map<std::string, MonthTotals>;
using MonthClosings = std::map<std::string, ClosingFigures>;

// Carries balances month after month. Months are fed in order; a product that does not
// move in a month keeps its balance and cost.
class ClosingChain final {
public:
    explicit ClosingChain(Balances opening = {}) : m_balances(std::move(opening)) {}

    void Advance(const MonthMovements& month);
    // The balances of every product after the months fed so far.
    const Balances& Current() const { return m_balances; }
    // The closing of the next month for every product with a balance, a cost or a movement.
    MonthClosings Close(const MonthMovements& month) const;

private:
    Balances m_balances;
};

}  // namespace appserver
