#include "appserver/closing/branch_closing.h"

#include <malloc.h>

#include <algorithm>
#include <utility>

#include "appserver/closing/display_order.h"
#include "appserver/closing/summaries.h"

namespace appserver {

using common::Month;

namespace {

// A chain needs at least this many months summed before kept balances pay for their writing.
constexpr int kMonthsWorthKeeping = 2;

// The closing of a month without a live batch: from the latest kept balances or frozen
// month before it, or from the first movement, over the summaries of the months between.
MonthClosing ComputeClosing(db::Database& db, const Branch& branch, Month month,
                            ProductTable& products, std::optional<BalancesToKeep>& toKeep) {
    MonthClosing closing;
    Balances opening;
    std::optional<Month> from;
    std::optional<Batch> frozen = LatestLiveBatchBefore(db, branch.code, month);
    if (std::optional<Month> kept =
            OpenFromKeptBalances(db, branch.code, frozen, month, products, opening)) {
        from = kept->Next();
    } else if (frozen) {
        from = frozen->month.Next();
        // With no month between, the frozen balances are the closing's opening as they come.
        const bool monthAfter = *from == month;
        ScanFrozenFigures(db, frozen->id, products,
                          [&](ProductTable::Id product, const ClosingFigures& figures) {
                              if (monthAfter) {
                                  closing.Open(product, ClosingBalance(figures));
                                  return;
                              }
                              if (product >= opening.size()) {
                                  opening.resize(product + 1);
                              }
                              opening[product] = ClosingBalance(figures);
                          });
    }
    ClosingChain chain(std::move(opening));
    // The totals of a month before `month`.
    MonthMovements movements;
    std::optional<Month> moving;
    int summed = 0;
    std::string packed;
    bool opened = false;
    auto advance = [&] {
        chain.Advance(movements);
        ++summed;
        movements.clear();
    };
    auto openMonth = [&] {
        if (summed >= kMonthsWorthKeeping) {
            packed = PackBalances(products, chain.Current());
        }
        closing.Open(chain.Current());
        chain = ClosingChain();
        opened = true;
    };
    // A month's products come in the order of their codes, as do the opening's ids, and most
    // of them move month after month.
    OrderedLookup lookup(products);
    ScanMonthTotals(db, branch.code, from, month,
                    [&](Month movementMonth, std::string_view product, const MonthTotals& totals) {
                        if (moving != movementMonth) {
                            if (moving) {
                                advance();
                                lookup.NextRun();
                            } else if (movementMonth < month) {
                                // Most products of the opening move in a month.
                                movements.reserve(products.Size());
                            }
                            moving = movementMonth;
                            if (movementMonth == month) {
                                openMonth();
                            }
                        }
                        const ProductTable::Id id = lookup.Intern(product);
                        if (opened) {
                            closing.Move(id, totals);
                        } else {
                            movements.push_back({id, totals});
                        }
                    });
    if (!opened) {
        if (moving) {
            advance();
        }
        openMonth();
    }
    if (summed >= kMonthsWorthKeeping) {
        Month previous = month.Previous();
        toKeep = BalancesToKeep{previous, ChangesUpTo(db, branch.code, previous),
                                BatchChangesUpTo(db, branch.code, previous),
                                MovementChangeNumber(db, branch.code), std::move(packed)};
    }
    return closing;
}

}  // namespace

MonthClosings RecomputeClosing(db::Database& db, const Branch& branch, Month month,
                               ProductTable& products) {
    std::optional<BalancesToKeep> notKept;
    return ComputeClosing(db, branch, month, products, notKept).All();
}

BranchClosing LoadClosing(db::Database& db, const Branch& branch, Month month, ClosingUse use) {
    BranchClosing result;
    result.batch = FindLiveBatch(db, branch.code, month);
    if (!result.batch && use == ClosingUse::Shown) {
        result.computed = ComputeClosing(db, branch, month, result.products, result.toKeep);
        // The names, the order and the answer are the closing's peak: the table's index of
        // codes is of no more use to them, nor, once the names are read, the database's pages.
        result.products.DropIndex();
        ReadProductNames(db, result.products);
        db.ReleaseCache();
        malloc_trim(0);
        result.shown = DisplayOrder(result.products, result.computed.Shown());
        return result;
    }
    if (result.batch) {
        ScanFrozenFigures(db, result.batch->id, result.products,
                          [&](ProductTable::Id product, const ClosingFigures& figures) {
                              result.all.push_back({product, figures});
                          });
    } else {
        result.all = ComputeClosing(db, branch, month, result.products, result.toKeep).All();
    }
    SortByCode(result.all.begin(), result.all.end(),
               [&](const ProductClosing& a, const ProductClosing& b) {
                   return result.Code(a) < result.Code(b);
               });
    if (use == ClosingUse::Shown) {
        ReadProductNames(db, result.products);
        std::vector<ProductTable::Id> shownProducts;
        std::vector<std::uint32_t> at(result.products.Size());
        for (std::uint32_t i = 0; i < result.all.size(); ++i) {
            at[result.all[i].product] = i;
            if (IsShown(result.all[i].figures)) {
                shownProducts.push_back(result.all[i].product);
            }
        }
        result.shown = DisplayOrder(result.products, std::move(shownProducts));
        for (std::uint32_t& row : result.shown) {
            row = at[row];
        }
    }
    return result;
}

}  // namespace appserver
