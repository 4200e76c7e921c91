#pragma once

#include <cstdint>

#include "appserver/closing/branch_closing.h"
#include "appserver/db/database.h"

// What a closing leaves in the database.
namespace appserver {

// The frozen figures of a batch, products with all figures zero left out.
void FreezeClosing(db::Database& db, std::int64_t batchId, const BranchClosing& closing);

// Keeps the balances in their own write transaction, unless a movement or batch up to their
// month changed since they were computed.
void KeepClosingBalances(db::Database& db, const Branch& branch, const BalancesToKeep& kept);

}  // namespace appserver
