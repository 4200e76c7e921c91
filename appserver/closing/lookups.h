#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "appserver/closing/closing.h"
#include "appserver/db/database.h"
#include "common/calendar.h"

// What the closing and the batches read of the branches, the batches and the products.
namespace appserver {

struct Branch {
    std::string code;
    std::string name;
    std::string company;
};

// An accounting batch (LOTECTBL).
struct Batch {
    std::int64_t id = 0;
    std::string company;
    std::string code;
    std::string branch;
    common::Month month;
    std::string status;
};

std::optional<Branch> FindBranch(db::Database& db, const std::string& code);
// The batch of the month that is not cancelled, if any.
std::optional<Batch> FindLiveBatch(db::Database& db, const std::string& branch,
                                   common::Month month);
std::vector<Batch> FindLiveBatchesByCode(db::Database& db, const std::string& company,
                                         const std::string& code);
// Every live batch, by branch and month.
std::vector<Batch> AllLiveBatches(db::Database& db);
// The latest month before `month` with a live batch: the latest frozen one.
std::optional<Batch> LatestLiveBatchBefore(db::Database& db, const std::string& branch,
                                           common::Month month);

// The frozen figures of a batch, one call per product.
void ScanFrozenFigures(db::Database& db, std::int64_t batchId, ProductTable& products,
                       const std::function<void(ProductTable::Id, const ClosingFigures&)>& each);
// The month's inflows and outflows of one product as the batch froze them; zeros for a product
// it froze no figures of.
MonthTotals FrozenTotals(db::Database& db, std::int64_t batchId, const std::string& product);
// The names of the products in `products`, in one pass over the catalogue: cheaper than
// looking each one up when the branch carries most of it. The table's index of codes is not
// read.
void ReadProductNames(db::Database& db, ProductTable& products);

}  // namespace appserver
