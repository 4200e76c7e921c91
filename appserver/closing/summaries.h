#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appserver/closing/closing.h"
#include "appserver/closing/lookups.h"
#include "appserver/db/database.h"
#include "common/calendar.h"

// What the database keeps so that a closing never reads movements twice:
// - RESUMOESTOQUE: per branch, month and product, the sums of the month's movements, kept
//   exact by triggers on MOVESTOQUE whatever program writes it (on SQLite as integers of the
//   column's smallest unit);
// - ALTERACAOESTOQUE: per branch and month, a counter the triggers on MOVESTOQUE and LOTECTBL
//   raise at every change of a movement or a batch of that month; ALTERACAOLOTE, the same for
//   batches alone (and a TRUNCATE of MOVESTOQUE, before every month);
// - ALTERACAOMOVIMENTO and ALTERACAOPRODUTO: per branch, the number of its latest change of
//   movements, and per branch, month and product, the number of the latest change of a
//   movement of that product and month that balances kept for that month or a later one could
//   see. On PostgreSQL a writer holds its branch's row until it commits, so a change that a
//   snapshot does not see has a higher number than any it sees, and a keeper takes the row
//   before it keeps;
// - SALDOSGUARDADOS: the closing balances of a month the server computed, all products packed
//   in one text, with the batch counters up to that month and the branch's change number as
//   they were. Counters only grow, so a batch changed up to that month makes the kept balances
//   stale for good, in every server process; a movement changed up to that month makes them
//   stale for its product only.
namespace appserver {

// "2026-11": how the summaries name a month.
std::string MonthKey(common::Month month);

// Creates the tables and triggers that are missing and brings triggers of an older form up to
// date. When the summaries are new or their triggers were replaced, sums the movements already
// in MOVESTOQUE into RESUMOESTOQUE and raises the counter of every month with a movement or a
// batch. In the schema's transaction.
void CreateSummaries(db::Database& db);

// A number of a row of MOVESTOQUE whose first column is IDMOVESTOQUE, zero for NULL; a value
// that is no number in range fails naming the row, the column `name` and the value.
common::Decimal MovementNumber(const db::RowView& row, int column, int places, const char* name);

// "MOVESTOQUE.DTMOVIMENTO da linha IDMOVESTOQUE 17: data inválida '2025-11-31'".
db::DbError InvalidMovementDate(std::string_view id, std::string_view date);

// Fails with InvalidMovementDate when a movement of the branch (of the product, when given)
// has a date that holds no day. Such a date is of no month, so no closing can count it; only
// SQLite can hold one, written before its triggers refused them.
void RefuseDatesOfNoDay(db::Database& db, const std::string& branch,
                        const std::optional<std::string>& product);

// The movements of the branch's months `from` to `to` (every month up to `to` when `from` is
// none), month by month in order, one call per product that moved. Fails as
// RefuseDatesOfNoDay does first.
void ScanMonthTotals(
    db::Database& db, const std::string& branch, std::optional<common::Month> from,
    common::Month to,
    const std::function<void(common::Month, std::string_view product, const MonthTotals&)>& each);

// Of all changes of the branch's movements and batches up to `month`: the sum of the counters.
std::int64_t ChangesUpTo(db::Database& db, const std::string& branch, common::Month month);
// Of the changes up to `month` that make kept balances stale for every product (batches, and
// a TRUNCATE of MOVESTOQUE): the sum of the counters.
std::int64_t BatchChangesUpTo(db::Database& db, const std::string& branch, common::Month month);

// Before balances are kept, in the keeper's write transaction: on PostgreSQL, takes the
// branch's row of ALTERACAOMOVIMENTO, which every writer of its movements changes before it
// looks for kept balances; fails at once when a writer holds it.
void HoldMovementChanges(db::Database& db, const std::string& branch);

// The number of the branch's latest change of movements, 0 before any.
std::int64_t MovementChangeNumber(db::Database& db, const std::string& branch);

struct KeptBalances {
    common::Month month;
    std::int64_t movementChanges = 0;  // the branch's change number when they were computed
};
// The latest month after `after` and before `before` whose kept closing balances no batch
// change made stale.
std::optional<KeptBalances> LatestKeptBalances(db::Database& db, const std::string& branch,
                                               std::optional<common::Month> after,
                                               common::Month before);
// The closing balances of the latest month after the frozen one and before `month` that has
// kept balances, into `opening` by the ids of `products`: those kept, but for the products
// whose movements up to that month changed since, which are summed again from the frozen
// opening (or from the first month). None when no balances are kept, or when so many
// products changed that summing the months anew costs less.
std::optional<common::Month> OpenFromKeptBalances(db::Database& db, const std::string& branch,
                                                  const std::optional<Batch>& frozen,
                                                  common::Month month, ProductTable& products,
                                                  Balances& opening);
// The balances that are not zero, packed as they are kept.
std::string PackBalances(const ProductTable& products, const Balances& balances);
// Keeps the packed closing balances of the month, computed when the batch counters up to it
// added up to `batchChanges` and the branch's change number was `movementChanges`; drops the
// branch's balances that are stale. In the caller's write transaction.
void KeepBalances(db::Database& db, const std::string& branch, common::Month month,
                  std::int64_t batchChanges, std::int64_t movementChanges,
                  const std::string& packed);

}  // namespace appserver
