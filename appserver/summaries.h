#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "appserver/calendar.h"
#include "appserver/closing.h"
#include "appserver/database.h"

// What the database keeps so that a closing never reads movements twice:
// - RESUMOESTOQUE: per branch, month and product, the sums of the month's movements, kept
//   exact by triggers on MOVESTOQUE whatever program writes it (on SQLite as integers of the
//   column's smallest unit);
// - ALTERACAOESTOQUE: per branch and month, a counter the triggers on MOVESTOQUE and LOTECTBL
//   raise at every change of a movement or a batch of that month;
// - SALDOMES and SALDOESTOQUE: the closing balances of a month the server computed, valid
//   while the counters of that month and the months before it add up to what they did when
//   the balances were kept. Counters only grow, so a change anywhere up to that month makes
//   the kept balances stale for good, in every server process.
namespace appserver {

// "2026-11": how the summaries name a month.
std::string MonthKey(Month month);

// The tables and triggers, for the schema script; nothing is replaced when they exist.
std::string SummarySchemaScript(db::Engine engine);
bool SummariesExist(db::Database& db);
// Sums the movements already in MOVESTOQUE into RESUMOESTOQUE and raises the counter of every
// month that has a movement or a batch. For a database made before the summaries.
void BuildSummaries(db::Database& db);

// The movements of the branch's months `from` to `to` (every month up to `to` when `from` is
// none), month by month in order, one call per product that moved, with its name.
void ScanMonthTotals(db::Database& db, const std::string& branch, std::optional<Month> from,
                     Month to,
                     const std::function<void(Month, const std::string& product,
                                              std::string_view name, const MonthTotals&)>& each);

// Of all changes of the branch's movements and batches up to `month`: the sum of the counters.
std::int64_t ChangesUpTo(db::Database& db, const std::string& branch, Month month);

// The latest month after `after` and before `before` whose kept closing balances are still
// valid.
std::optional<Month> LatestKeptBalances(db::Database& db, const std::string& branch,
                                        std::optional<Month> after, Month before);
// Calls `each` for every kept balance of the month, with the product's name.
void ScanKeptBalances(db::Database& db, const std::string& branch, Month month,
                      const std::function<void(const std::string& product, std::string_view name,
                                               const Balance&)>& each);
// Keeps the closing balances of the month, computed when the counters up to it added up to
// `changes`; drops the branch's balances that are stale. In the caller's write transaction.
void KeepBalances(db::Database& db, const std::string& branch, Month month, std::int64_t changes,
                  const Balances& balances);

}  // namespace appserver
