#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/closing/closing.h"
#include "appserver/closing/lookups.h"
#include "appserver/db/database.h"
#include "common/calendar.h"

namespace appserver {

// Closing balances of a month that took summing several months to reach, worth keeping for
// the next closings, packed; `changes` is what the month's change counters added up to,
// `batchChanges` those of batches alone, and `movementChanges` the branch's change number of
// movements.
struct BalancesToKeep {
    common::Month month;
    std::int64_t changes = 0;
    std::int64_t batchChanges = 0;
    std::int64_t movementChanges = 0;
    std::string packed;
};

// A month's closing in columns by product: codes and names interned once, the figures as
// fixed-point numbers.
struct BranchClosing {
    std::optional<Batch> batch;  // the month's live batch: the figures are the frozen ones
    ProductTable products;       // the codes and names `all` and `computed` refer to
    // Every product with a figure, cost-only ones included, by code: the month's frozen
    // figures, or its closing read for its figures (ClosingUse::Figures).
    MonthClosings all;
    // A month without a batch, read to be shown: its figures are computed as its rows are
    // written.
    MonthClosing computed;
    // The rows shown, by name then code: positions in `all` when the month is frozen, product
    // ids of `computed` otherwise (none for ClosingUse::Figures).
    std::vector<std::uint32_t> shown;
    std::optional<BalancesToKeep> toKeep;

    ProductTable::Id ShownProduct(std::size_t row) const {
        return batch ? all[shown[row]].product : shown[row];
    }
    ClosingFigures Shown(std::size_t row) const {
        return batch ? all[shown[row]].figures : computed.Figures(shown[row]);
    }
    std::string_view Code(const ProductClosing& closing) const {
        return products.Code(closing.product);
    }
};

// What a closing is read for: to be shown, with the products' names and the rows in the order
// shown, or for its figures by code alone, as a batch writes them.
enum class ClosingUse { Shown, Figures };

// The closing of a branch for a month. A month with a live batch gives the figures frozen
// with it; any other month is computed from the month summaries since the latest kept
// balances or frozen month before it (or since the first movement).
BranchClosing LoadClosing(db::Database& db, const Branch& branch, common::Month month,
                          ClosingUse use = ClosingUse::Shown);

// The month's closing computed from the movements as if it had no batch, which frozen figures
// are checked against: every product with a figure, by its id in `products`, in no order.
MonthClosings RecomputeClosing(db::Database& db, const Branch& branch, common::Month month,
                               ProductTable& products);

}  // namespace appserver
