#pragma once

#include "appserver/db/database.h"

// The period lock: per branch, the books are closed up to the last day of the latest month
// with a live batch (generated or posted). Triggers on MOVESTOQUE refuse every write, by any
// program, whose old or new row is a movement of that branch dated up to that day; they read
// the lock from LOTECTBL, so a generation moves it forward and a cancellation back.
namespace appserver {

// Creates the lock's triggers, or brings them up to date. In the schema's transaction.
void CreatePeriodLock(db::Database& db);

// After a batch was generated or cancelled, in the same transaction. SQLite's RAISE takes
// only a literal, so its triggers carry each branch's lock date in their messages and are
// written again; PostgreSQL's name it as they refuse.
void RenewPeriodLock(db::Database& db);

// First in a generation's transaction, before it reads anything. On PostgreSQL it waits for
// the writers of movements under way and keeps new ones out until commit: a movement committed
// meanwhile would otherwise land in the closed period without being in what was frozen.
// SQLite's write lock does this already.
void HoldMovements(db::Database& db);

}  // namespace appserver
