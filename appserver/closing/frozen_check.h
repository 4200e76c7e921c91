#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "appserver/closing/branch_closing.h"
#include "appserver/closing/lookups.h"
#include "appserver/db/database.h"

// Frozen figures that the movements no longer give: a month whose movements were written or
// changed after its batch froze it, before the period lock existed or by a program that went
// around it. The frozen figures stay what the month shows and books; these say how far the
// movements are from them.
namespace appserver {

struct FrozenDifference {
    std::string product;
    ClosingFigures frozen;
    ClosingFigures recomputed;  // from the movements, as if the month had no batch
};

// The products of a frozen closing (LoadClosing of a month with a live batch) whose figures
// the closing recomputed from the movements does not give, by code.
std::vector<FrozenDifference> FrozenDifferences(db::Database& db, const Branch& branch,
                                                const BranchClosing& frozen);

// The figures that differ, in the grid's order and words, `between` each two: "Quantidade
// Entradas 10,0000 no lote, 15,0000 pelos movimentos (+5,0000); ...".
std::string DescribeDifference(const FrozenDifference& difference, const std::string& between);
// What the month's rows tell of it: how many products differ, the first codes, and that what
// was written after the closing is not in the month's cost.
std::string DescribeMonth(const Batch& batch, const std::vector<FrozenDifference>& differences);

// A month with a live batch, checked: the products whose frozen figures differ, or why it
// could not be checked.
struct CheckedMonth {
    Batch batch;
    std::vector<FrozenDifference> differences;
    std::string failure;
};
// Every month with a live batch whose frozen figures the movements no longer give, by branch
// and month; one read transaction and one recomputed closing per batch.
std::vector<CheckedMonth> MonthsThatDisagree(db::Database& db);

// One movement of a product's month, as far as the frozen totals go.
struct MovementAmounts {
    std::int64_t id = 0;
    bool inflow = false;
    common::Decimal qty;
    common::Decimal value;
};
enum class Held { Yes, No, Unknown };
// Which movements the frozen totals hold. Ids grow as movements are written, so the movements
// the batch froze are the first ones by id whose sums are the frozen inflows and outflows; the
// others came after it. When no such first ones add up to the frozen totals (a movement was
// changed or deleted), which were held cannot be told: every one is Unknown. In the order
// given.
std::vector<Held> HeldByFrozenTotals(const std::vector<MovementAmounts>& movements,
                                     const MonthTotals& frozen);

}  // namespace appserver
