#include "appserver/store.h"

#include <algorithm>
#include <charconv>

#include "appserver/summaries.h"
#include "appserver/text.h"

namespace appserver {
namespace {

// CHAR columns come back blank-padded from PostgreSQL.
std::string Code(const db::Field& field) {
    if (!field) {
        return {};
    }
    std::string text = *field;
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

Month MonthOfDate(const db::Field& field) {
    std::optional<CivilDate> date = field ? CivilDate::FromIso(*field) : std::nullopt;
    if (!date) {
        throw db::DbError(db::ErrorKind::Other,
                          "data inválida em LOTECTBL: " + field.value_or("NULL"));
    }
    return Month::Of(*date);
}

const std::string kBatchColumns =
    "SELECT IDLOTECTBL, CDEMPRESA, CDLOTE, CDFILIAL, DTCOMPCTBL, STATUS FROM LOTECTBL ";

std::vector<Batch> Batches(const db::Rows& rows) {
    std::vector<Batch> batches;
    for (const db::Row& row : rows) {
        Batch batch;
        batch.id = std::stoll(row[0].value_or("0"));
        batch.company = Code(row[1]);
        batch.code = row[2].value_or("");
        batch.branch = Code(row[3]);
        batch.month = MonthOfDate(row[4]);
        batch.status = Code(row[5]);
        batches.push_back(std::move(batch));
    }
    return batches;
}

using Names = std::map<std::string, std::string>;

Decimal Figure(const db::RowView& row, int column, int places, const char* name) {
    std::optional<Decimal> value = row.IsNull(column) ? Decimal() : row.Number(column, places);
    if (!value) {
        throw db::DbError(db::ErrorKind::Other, std::string("valor inválido em ") + name + ": " +
                                                    std::string(row.Text(column)));
    }
    return *value;
}

MonthClosings LoadFrozen(db::Database& db, std::int64_t batchId, Names& names) {
    MonthClosings closings;
    std::string product;
    db.Scan(
        "SELECT F.CDPRODUTO, P.NMPRODUTO, F.QTSALDOINI, F.VRSALDOINI, F.QTTOTALENTR,"
        " F.VRTOTALENTR, F.VRCUSTOCTBL, F.QTTOTALSAID, F.VRSAIDAS, F.QTSALDOFIN, F.VRSALDOFIN"
        " FROM FECHACUSTOCTBL F LEFT JOIN PRODUTO P ON P.CDPRODUTO = F.CDPRODUTO"
        " WHERE F.IDLOTECTBL = ?",
        {batchId}, [&](const db::RowView& row) {
            product = row.Text(0);
            names.insert_or_assign(product, std::string(row.Text(1)));
            ClosingFigures& f = closings[product];
            f.qtSaldoIni = Figure(row, 2, kQuantityPlaces, "FECHACUSTOCTBL.QTSALDOINI");
            f.vrSaldoIni = Figure(row, 3, kValuePlaces, "FECHACUSTOCTBL.VRSALDOINI");
            f.qtTotalEntr = Figure(row, 4, kQuantityPlaces, "FECHACUSTOCTBL.QTTOTALENTR");
            f.vrTotalEntr = Figure(row, 5, kValuePlaces, "FECHACUSTOCTBL.VRTOTALENTR");
            f.vrCustoCtbl = Figure(row, 6, kCostPlaces, "FECHACUSTOCTBL.VRCUSTOCTBL");
            f.qtTotalSaid = Figure(row, 7, kQuantityPlaces, "FECHACUSTOCTBL.QTTOTALSAID");
            f.vrSaidas = Figure(row, 8, kValuePlaces, "FECHACUSTOCTBL.VRSAIDAS");
            f.qtSaldoFin = Figure(row, 9, kQuantityPlaces, "FECHACUSTOCTBL.QTSALDOFIN");
            f.vrSaldoFin = Figure(row, 10, kValuePlaces, "FECHACUSTOCTBL.VRSALDOFIN");
        });
    return closings;
}

std::optional<Batch> LatestFrozenBefore(db::Database& db, const std::string& branch, Month month) {
    std::vector<Batch> found =
        Batches(db.Query(kBatchColumns + "WHERE CDFILIAL = ? AND STATUS <> 'X' AND DTCOMPCTBL < ?"
                                         " ORDER BY DTCOMPCTBL DESC LIMIT 1",
                         {branch, month.FirstDay().ToIso()}));
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

// A chain needs at least this many months summed before kept balances pay for their writing.
constexpr int kMonthsWorthKeeping = 2;

// The closing of a month without a live batch: from the latest kept balances or frozen
// month before it, or from the first movement, over the summaries of the months between.
MonthClosings ComputeClosing(db::Database& db, const Branch& branch, Month month, Names& names,
                             std::optional<BalancesToKeep>& toKeep) {
    Balances opening;
    std::optional<Month> from;
    std::optional<Batch> frozen = LatestFrozenBefore(db, branch.code, month);
    std::optional<Month> frozenMonth;
    if (frozen) {
        frozenMonth = frozen->month;
    }
    if (std::optional<Month> kept = LatestKeptBalances(db, branch.code, frozenMonth, month)) {
        ScanKeptBalances(
            db, branch.code, *kept,
            [&](const std::string& product, std::string_view name, const Balance& balance) {
                names.insert_or_assign(product, std::string(name));
                opening.emplace(product, balance);
            });
        from = kept->Next();
    } else if (frozen) {
        for (const auto& [product, figures] : LoadFrozen(db, frozen->id, names)) {
            if (!figures.Closing().IsZero()) {
                opening.emplace(product, figures.Closing());
            }
        }
        from = frozen->month.Next();
    }
    ClosingChain chain(std::move(opening));
    MonthMovements movements;
    std::optional<Month> moving;
    int summed = 0;
    ScanMonthTotals(db, branch.code, from, month,
                    [&](Month movementMonth, const std::string& product, std::string_view name,
                        const MonthTotals& totals) {
                        if (moving != movementMonth) {
                            if (moving) {
                                chain.Advance(movements);
                                ++summed;
                                movements.clear();
                            }
                            moving = movementMonth;
                        }
                        names.insert_or_assign(product, std::string(name));
                        movements.emplace(product, totals);
                    });
    if (moving && *moving < month) {
        chain.Advance(movements);
        ++summed;
        movements.clear();
    }
    if (summed >= kMonthsWorthKeeping) {
        Month previous = month.Previous();
        toKeep = BalancesToKeep{previous, ChangesUpTo(db, branch.code, previous), chain.Current()};
    }
    return chain.Close(movements);
}

}  // namespace

std::optional<Branch> FindBranch(db::Database& db, const std::string& code) {
    db::Rows rows =
        db.Query("SELECT CDFILIAL, NMFILIAL, CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?", {code});
    if (rows.empty()) {
        return std::nullopt;
    }
    return Branch{Code(rows[0][0]), rows[0][1].value_or(""), Code(rows[0][2])};
}

std::optional<Batch> FindLiveBatch(db::Database& db, const std::string& branch, Month month) {
    std::vector<Batch> found =
        Batches(db.Query(kBatchColumns + "WHERE CDFILIAL = ? AND DTCOMPCTBL = ? AND STATUS <> 'X'",
                         {branch, month.FirstDay().ToIso()}));
    if (found.empty()) {
        return std::nullopt;
    }
    return found.front();
}

std::vector<Batch> FindLiveBatchesByCode(db::Database& db, const std::string& company,
                                         const std::string& code) {
    return Batches(db.Query(kBatchColumns + "WHERE CDEMPRESA = ? AND CDLOTE = ? AND STATUS <> 'X'"
                                            " ORDER BY DTCOMPCTBL",
                            {company, code}));
}

BranchClosing LoadClosing(db::Database& db, const Branch& branch, Month month) {
    BranchClosing result;
    Names names;
    result.batch = FindLiveBatch(db, branch.code, month);
    result.all = result.batch ? LoadFrozen(db, result.batch->id, names)
                              : ComputeClosing(db, branch, month, names, result.toKeep);

    // Sized up front: a hundred thousand rows must not be copied as the list grows.
    result.rows.reserve(static_cast<std::size_t>(
        std::count_if(result.all.begin(), result.all.end(),
                      [](const auto& entry) { return entry.second.IsShown(); })));
    for (const auto& [product, figures] : result.all) {
        if (figures.IsShown()) {
            result.rows.push_back({product, std::move(names[product]), figures});
        }
    }
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(result.rows.size());
    for (std::size_t i = 0; i < result.rows.size(); ++i) {
        order.emplace_back(NameSortKey(result.rows[i].productName), i);
    }
    // Rows come from a map by code, so a stable sort by name keeps codes in order.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    // Into that order in place, one cycle of the permutation at a time, without a second list.
    std::vector<bool> placed(result.rows.size());
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (placed[start]) {
            continue;
        }
        ClosingRow first = std::move(result.rows[start]);
        std::size_t at = start;
        while (order[at].second != start) {
            result.rows[at] = std::move(result.rows[order[at].second]);
            placed[at] = true;
            at = order[at].second;
        }
        result.rows[at] = std::move(first);
        placed[at] = true;
    }
    return result;
}

void FreezeClosing(db::Database& db, std::int64_t batchId, const MonthClosings& closings) {
    auto next = closings.begin();
    db.InsertRows(
        "FECHACUSTOCTBL",
        {"IDLOTECTBL", "CDPRODUTO", "QTSALDOINI", "VRSALDOINI", "QTTOTALENTR", "VRTOTALENTR",
         "VRCUSTOCTBL", "QTTOTALSAID", "VRSAIDAS", "QTSALDOFIN", "VRSALDOFIN"},
        [&](db::Params& row) {
            // Products whose figures are all zero are left out.
            while (next != closings.end() && next->second == ClosingFigures{}) {
                ++next;
            }
            if (next == closings.end()) {
                return false;
            }
            const auto& [product, f] = *next++;
            row = {batchId,
                   product,
                   f.qtSaldoIni.ToString(kQuantityPlaces),
                   f.vrSaldoIni.ToString(kValuePlaces),
                   f.qtTotalEntr.ToString(kQuantityPlaces),
                   f.vrTotalEntr.ToString(kValuePlaces),
                   f.vrCustoCtbl.ToString(kCostPlaces),
                   f.qtTotalSaid.ToString(kQuantityPlaces),
                   f.vrSaidas.ToString(kValuePlaces),
                   f.qtSaldoFin.ToString(kQuantityPlaces),
                   f.vrSaldoFin.ToString(kValuePlaces)};
            return true;
        });
}

void KeepClosingBalances(db::Database& db, const Branch& branch, const BalancesToKeep& kept) {
    db::Transaction transaction(db, db::TransactionKind::Write);
    if (ChangesUpTo(db, branch.code, kept.month) == kept.changes) {
        KeepBalances(db, branch.code, kept.month, kept.changes, kept.balances);
        transaction.Commit();
    }
}

}  // namespace appserver
