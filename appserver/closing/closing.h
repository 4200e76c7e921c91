#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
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

// The products of one closing, numbered 0, 1, ... as their codes are first seen. Codes live in
// one text and names in a few large blocks, so a hundred thousand products cost no allocation
// each.
class ProductTable final {
public:
    using Id = std::uint32_t;

    // Room for `products` products of `textBytes` bytes of codes, so that reading
    // a known number of them does not grow the table step by step.
    void Reserve(std::size_t products, std::size_t textBytes);
    Id Intern(std::string_view code);
    std::optional<Id> Find(std::string_view code) const;
    // The first name given stays.
    void SetName(Id id, std::string_view name);
    // Lets the index of codes go, a megabyte at 100,000 products, for a table that is only
    // read from here on: Find finds nothing after it, and Intern builds the index again.
    void DropIndex() { m_slots = std::vector<Id>(); }
    std::string_view Code(Id id) const {
        const std::uint32_t end = id + 1 < m_entries.size()
                                      ? m_entries[id + 1].codeAt
                                      : static_cast<std::uint32_t>(m_codes.size());
        return std::string_view(m_codes).substr(m_entries[id].codeAt, end - m_entries[id].codeAt);
    }
    std::string_view Name(Id id) const;
    std::size_t Size() const { return m_entries.size(); }

private:
    // A name is at a block's index, shifted by kBlockBits, plus its place in the block, where
    // its size comes first, seven bits a byte.
    static constexpr int kBlockBits = 20;
    static constexpr std::size_t kBlockBytes = std::size_t{1} << kBlockBits;
    static constexpr std::uint32_t kUnnamed = ~std::uint32_t{0};
    // Eight bytes a product: codes are appended in the order of their ids, so each one ends
    // where the next begins.
    struct Entry {
        std::uint32_t codeAt = 0;
        std::uint32_t nameAt = kUnnamed;
    };
    static constexpr Id kFree = ~Id{0};

    std::uint32_t AppendCode(std::string_view code);
    std::size_t Slot(std::string_view code) const;
    // Rebuilds the index with room for `products` at most half full, so that probes stay short.
    void Rehash(std::size_t products);

    std::string m_codes;
    // Blocks that are never moved once written: a text growing by doubling holds its old and
    // its new copy at once, megabytes of names at the closing's peak.
    std::vector<std::string> m_names;
    std::vector<Entry> m_entries;
    // Open addressing by the code's hash: ids, kFree where none.
    std::vector<Id> m_slots;
};

// Sorts by code with `less`, in one pass where the items come in two runs by code already,
// as a closing's products are numbered (those of the opening, then those new in the month).
template <class Iterator, class Less>
void SortByCode(Iterator begin, Iterator end, Less less) {
    const Iterator unsorted = std::is_sorted_until(begin, end, less);
    if (std::is_sorted(unsorted, end, less)) {
        std::inplace_merge(begin, unsorted, end, less);
    } else {
        std::sort(begin, end, less);
    }
}

// Looks up codes that come in order against the ids of a run in the same order (the month
// before, or every product so far by id): a code found where the walk stands costs one
// comparison instead of a lookup in the table. A code out of that order is looked up, and
// interned if new, by the table itself.
class OrderedLookup final {
public:
    // The first run walked is every product of `products` by id.
    explicit OrderedLookup(ProductTable& products);

    ProductTable::Id Intern(std::string_view code);
    // The codes looked up since the last call are the run walked from here on.
    void NextRun();

private:
    std::optional<ProductTable::Id> Walk(std::string_view code);

    ProductTable& m_products;
    // The first run, every product by id, needs no list of its ids.
    bool m_byId = true;
    std::vector<ProductTable::Id> m_walked;
    std::size_t m_runSize;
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

// One month's closing kept as what it is made of, each product's opening balance and totals
// in millionths (every figure of a closing has six places or fewer): its nine figures are
// computed when they are asked for, so that a hundred thousand products hold 48 bytes each
// rather than 112.
class MonthClosing final {
public:
    void Open(ProductTable::Id product, const Balance& opening);
    void Open(const Balances& opening);
    // Once per product that moved in the month.
    void Move(ProductTable::Id product, const MonthTotals& totals);

    // The products that show in the month, by id.
    std::vector<ProductTable::Id> Shown() const;
    ClosingFigures Figures(ProductTable::Id product) const;
    // Every product with a balance, a cost or a movement, by id.
    MonthClosings All() const;

private:
    struct Row {
        std::int64_t qty = 0;
        std::int64_t value = 0;
        std::int64_t cost = 0;
        std::int64_t qtIn = 0;
        std::int64_t vrIn = 0;
        std::int64_t qtOut = 0;
    };
    Row& At(ProductTable::Id product);
    const Row& RowOf(ProductTable::Id product) const {
        return m_blocks[product >> kBlockBits][product & (kBlockRows - 1)];
    }

    // By product id, in blocks that are never moved: a vector growing by doubling would hold
    // its old and its new copy at once, megabytes while the opening is read.
    static constexpr int kBlockBits = 12;
    static constexpr std::size_t kBlockRows = std::size_t{1} << kBlockBits;
    std::vector<std::unique_ptr<Row[]>> m_blocks;
    std::size_t m_size = 0;
    std::vector<bool> m_moved;
};

// Carries balances month after month. Months are fed in order; a product that does not
// move in a month keeps its balance and cost.
class ClosingChain final {
public:
    explicit ClosingChain(Balances opening = {}) : m_balances(std::move(opening)) {}

    void Advance(const MonthMovements& month);
    // The balances of every product after the months fed so far.
    const Balances& Current() const { return m_balances; }

private:
    Balances m_balances;
};

}  // namespace appserver
