#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/average_cost.h"
#include "common/decimal.h"

namespace appserver {

// The closing's figures, their places and their rule are the ones the client explains a row
// with.
using common::ClosingFigures;
using common::kCostPlaces;
using common::kQuantityPlaces;
using common::kValuePlaces;

// One product's movements in one month.
struct MonthTotals {
    common::Decimal qtIn;
    common::Decimal vrIn;
    common::Decimal qtOut;

    bool IsZero() const { return qtIn.IsZero() && vrIn.IsZero() && qtOut.IsZero(); }
    bool operator==(const MonthTotals&) const = default;
};

// What a month hands to the next: the closing balance and the average cost, which the next
// month needs when it has no quantity to average over.
struct Balance {
    common::Decimal qty;
    common::Decimal value;
    common::Decimal cost;

    bool IsZero() const { return qty.IsZero() && value.IsZero() && cost.IsZero(); }
};

// A product shows in the month when it opens with a balance or moves.
bool IsShown(const ClosingFigures& figures);
inline Balance ClosingBalance(const ClosingFigures& figures) {
    return {figures.qtSaldoFin, figures.vrSaldoFin, figures.vrCustoCtbl};
}

// The monthly periodic weighted average of one product.
ClosingFigures CloseMonth(const Balance& opening, const MonthTotals& month);

// The products of one closing, numbered 0, 1, ... as their codes are first seen. Codes and
// names live in one text, so a hundred thousand products cost no allocation each.
class ProductTable final {
public:
    using Id = std::uint32_t;

    // Room for `products` products of `textBytes` bytes of codes and names, so that reading
    // a known number of them does not grow the table step by step.
    void Reserve(std::size_t products, std::size_t textBytes);
    Id Intern(std::string_view code);
    std::optional<Id> Find(std::string_view code) const;
    // The first name given stays.
    void SetName(Id id, std::string_view name);
    std::string_view Code(Id id) const {
        return Slice(m_entries[id].codeAt, m_entries[id].codeSize);
    }
    std::string_view Name(Id id) const {
        return Slice(m_entries[id].nameAt, m_entries[id].nameSize);
    }
    std::size_t Size() const { return m_entries.size(); }

private:
    struct Entry {
        std::uint32_t codeAt = 0;
        std::uint32_t codeSize = 0;
        std::uint32_t nameAt = 0;
        std::uint32_t nameSize = 0;
        bool named = false;
    };
    static constexpr Id kFree = ~Id{0};

    std::string_view Slice(std::uint32_t at, std::uint32_t size) const {
        return std::string_view(m_text).substr(at, size);
    }
    std::uint32_t Append(std::string_view text);
    std::size_t Slot(std::string_view code) const;
    void Rehash(std::size_t slots);

    std::string m_text;
    std::vector<Entry> m_entries;
    // Open addressing by the code's hash: ids, kFree where none.
    std::vector<Id> m_slots;
};

// Looks up codes that come in order against the ids of a run in the same order (the month
// before, or every product so far by id): a code found where the walk stands costs one
// comparison instead of a lookup in the table. A code out of that order is still found, or
// interned, by the table itself.
class OrderedLookup final {
public:
    // The first run walked is every product of `products` by id.
    explicit OrderedLookup(ProductTable& products);

    ProductTable::Id Intern(std::string_view code);
    std::optional<ProductTable::Id> Find(std::string_view code);
    // The codes looked up since the last call are the run walked from here on.
    void NextRun();

private:
    std::optional<ProductTable::Id> Walk(std::string_view code);

    ProductTable& m_products;
    std::vector<ProductTable::Id> m_walked;
    std::size_t m_at = 0;
    std::vector<ProductTable::Id> m_seen;
};

// Balances by product id; a product without one holds zeros.
using Balances = std::vector<Balance>;

struct ProductTotals {
    ProductTable::Id product;
    MonthTotals totals;
};
// The month's totals of the products that moved, each product once.
using MonthMovements = std::vector<ProductTotals>;

struct ProductClosing {
    ProductTable::Id product;
    ClosingFigures figures;
};
using MonthClosings = std::vector<ProductClosing>;

// One month's closing kept as what it is made of, the opening balances and the month's
// totals: a product's nine figures are computed when they are asked for, so that a hundred
// thousand products hold their inputs rather than figures of three times the bytes.
class MonthClosing final {
public:
    MonthClosing() = default;
    MonthClosing(Balances opening, MonthMovements month);

    // The products that show in the month, by id.
    std::vector<ProductTable::Id> Shown() const;
    ClosingFigures Figures(ProductTable::Id product) const;
    // Every product with a balance, a cost or a movement, by id.
    MonthClosings All() const;

private:
    static constexpr std::uint32_t kNotMoved = ~std::uint32_t{0};

    Balance Opening(ProductTable::Id product) const {
        return product < m_opening.size() ? m_opening[product] : Balance{};
    }
    MonthTotals Totals(ProductTable::Id product) const {
        return m_movedAt[product] != kNotMoved ? m_month[m_movedAt[product]].totals : MonthTotals{};
    }

    Balances m_opening;
    MonthMovements m_month;
    // By product id: where the product's totals are in m_month, if it moved.
    std::vector<std::uint32_t> m_movedAt;
};

// Carries balances month after month. Months are fed in order; a product that does not
// move in a month keeps its balance and cost.
class ClosingChain final {
public:
    explicit ClosingChain(Balances opening = {}) : m_balances(std::move(opening)) {}

    void Advance(const MonthMovements& month);
    // The balances of every product after the months fed so far.
    const Balances& Current() const { return m_balances; }
    // The closing of the next month; the chain's balances become its opening.
    MonthClosing Close(MonthMovements month) && {
        return MonthClosing(std::move(m_balances), std::move(month));
    }

private:
    Balances m_balances;
};

}  // namespace appserver
