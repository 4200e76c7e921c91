#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "appserver/closing/closing.h"
#include "appserver/db/database.h"
#include "common/calendar.h"

// What the database keeps so that a closing never reads movements twice:
// - RESUMOESTOQUE: per branch, month and product, the sums of the month's movements, kept
//   exact by triggers on MOVESTOQUE whatever program writes it (on SQLite as integers of the
//   column's smallest unit);
// - ALTERACAOESTOQUE: per branch and month, a counter the triggers on MOVESTOQUE and LOTECTBL
//   raise at every change of a movement or a batch of that month;
// - SALDOSGUARDADOS: the closing balances of a month the server computed, all products packed
//   in one text, valid while the counters of that month and the months before it add up to
//   what they did when the balances were kept. Counters only grow, so a change anywhere up to that
//   month makes the kept balances stale for good, in every server process.
namespace appserver {

// "2026-11": how the summaries name a month.
std::string MonthKey(common::Month month);

// Creates the tables and triggers that are missing and brings triggers of an older form up to
// date. When the summaries are new or their triggers were replaced, sums the movements already
// in MOVESTOQUE into RESUMOESTOQUE and raises the counter of every month with a movement or a
// batch. In the schema's transaction.
void CreateSummaries(db::Database& db);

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

// The latest month after `after` and before `before` whose kept closing balances are still
// valid.
std::optional<common::Month> LatestKeptBalances(db::Database& db, const std::string& branch,
                                                std::optional<common::Month> after,
                                                common::Month before);
// The kept balances of the month, into `balances` by the ids of `products`.
void ReadKeptBalances(db::Database& db, const std::string& branch, common::Month month,
                      ProductTable& products, Balances& balances);
// The balances that are not zero, packed as they are kept.
std::string PackBalances(const ProductTable& products, const Balances& balances);
// Keeps the packed closing balances of the month, computed when the counters up to it added
// up to `changes`; drops the branch's balances that are stale. In the caller's write
// transaction.
void KeepBalances(db::Database& db, const std::string& branch, common::Month month,
                  std::int64_t changes, const std::string& packed);

}  // namespace appserver
