#pragma once

#include "appserver/closing/batches.h"
#include "appserver/db/database.h"
#include "common/calendar.h"

namespace appserver {

// Fills an empty database with three branches of two companies, a few hundred products,
// six months of movements ending in the month of `today` (none after it), one posted batch
// and one generated batch. The data are the same on every run for the same month.
// Does nothing and gives false when FILIAL already has rows.
bool InsertDemoData(db::Database& db, const common::Date& today, const LedgerAccounts& accounts);

}  // namespace appserver
