#pragma once

#include <cstdint>
#include <string>

#include "appserver/db/database.h"
#include "bench/harness.h"
#include "common/calendar.h"

namespace bench {

inline constexpr const char* kBranch = "0001";
inline constexpr const char* kCompany = "01";
// The month the workloads close; data runs up to it.
inline constexpr common::Month kClosingMonth{2026, 11};

// `branches` branches of a company (the first is kBranch) sharing `products` products, each
// with `movementsPerMonth` movements in each of the `months` months ending with kClosingMonth,
// skewed per product (a few products move a lot, many little), a fifth of the products with
// three-decimal quantities, some dates with a time of day, some stocks going negative. With
// `frozenOpening` the month before those is given one inflow per product and frozen by a posted
// batch, so that the first month opens from frozen figures. The movements are written in date
// order, as a company's arrive, or with `shuffled` in random date order (the same movements but for
// their dates), which spreads a month's rows over the whole table.
struct DatasetShape {
    int products = 0;
    std::int64_t movementsPerMonth = 0;
    int months = 1;
    bool frozenOpening = false;
    bool shuffled = false;
    int branches = 1;
};

// The code of branch `index` of a dataset, kBranch the first (index 0).
std::string BranchCode(int index);

// W1's shape at each size: 100,000 products and 1,000,000 movements at full size.
DatasetShape ClosingShape(Size size);

// A SQLite file with the data under the work folder, generated when missing or made by an
// older generator; gives its URL.
std::string SqliteDataset(const Options& options, const std::string& name,
                          const DatasetShape& shape);
// A copy of that file made afresh for this run, for a workload that writes: every run then
// starts from the same data, not from what the runs before it left.
std::string FreshSqliteCopy(const Options& options, const std::string& name,
                            const DatasetShape& shape);
// Fills an empty database (any engine) with the data.
void FillDataset(const std::string& url, const DatasetShape& shape);

}  // namespace bench
