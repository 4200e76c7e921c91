/*
 * Loads the closing of a branch's month and writes closings and balances back. LoadClosing takes
 * the frozen figures when the month has a live batch; otherwise ComputeClosing starts from the
 * latest kept balances or frozen month and carries them through the movements since. Either way
 * the products are then sorted by code, named, and put in display order by ShownOrder, which needs
 * the names. A long computation also leaves balances in toKeep, which the caller can hand to
 * KeepClosingBalances to shorten later ones. FreezeClosing writes the figures of a closing under a
 * batch.
 */
#include "appserver/closing/store.h"

#include <algorithm>
#include <array>
#include <functional>
#include <utility>

#include "appserver/closing/summaries.h"
#include "appserver/text.h"

namespace appserver {
namespace {

// CHAR columns come back blank-padded from PostgreSQL.
std::string Code(const db::Field& field) {
    // A NULL column gives an empty text, the same as a column of blanks.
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
    // NULL and an unreadable date both end in the error below, so no batch gets a month that was
    // not stored.
    std::optional<CivilDate> date = field ? CivilDate::FromIso(*field) : std::nullopt;
    if (!date) {
        throw db::DbError(db::ErrorKind::Other,
                          "data inválida em LOTECTBL: " + field.value_or("NULL"));
    }
    return Month::Of(*date);
}

// Batches reads these columns by position; the order here and the indexes there belong together.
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

Decimal Figure(const db::RowView& row, int column, int places, const char* name) {
    // NULL counts as zero, but a text that is not a number with these places throws, so that a
    // damaged figure cannot pass for zero.
    std::optional<Decimal> value = row.IsNull(column) ? Decimal() : row.Number(column, places);
    if (!value) {
        throw db::DbError(db::ErrorKind::Other, std::string("valor inválido em ") + name + ": " +
                                                    std::string(row.Text(column)));
    }
    return *value;
}

// The frozen figures of a batch, one call per product.
void ScanFrozen(db::Database& db, std::int64_t batchId, ProductTable& products,
                const std::function<void(ProductTable::Id, const ClosingFigures&)>& each) {
    db.Scan(
        "SELECT CDPRODUTO, QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL,"
        " QTTOTALSAID, VRSAIDAS, QTSALDOFIN, VRSALDOFIN FROM FECHACUSTOCTBL WHERE IDLOTECTBL = ?",
        {batchId}, [&](const db::RowView& row) {
            ClosingFigures f;
            f.qtSaldoIni = Figure(row, 1, kQuantityPlaces, "FECHACUSTOCTBL.QTSALDOINI");
            f.vrSaldoIni = Figure(row, 2, kValuePlaces, "FECHACUSTOCTBL.VRSALDOINI");
            f.qtTotalEntr = Figure(row, 3, kQuantityPlaces, "FECHACUSTOCTBL.QTTOTALENTR");
            f.vrTotalEntr = Figure(row, 4, kValuePlaces, "FECHACUSTOCTBL.VRTOTALENTR");
            f.vrCustoCtbl = Figure(row, 5, kCostPlaces, "FECHACUSTOCTBL.VRCUSTOCTBL");
            f.qtTotalSaid = Figure(row, 6, kQuantityPlaces, "FECHACUSTOCTBL.QTTOTALSAID");
            f.vrSaidas = Figure(row, 7, kValuePlaces, "FECHACUSTOCTBL.VRSAIDAS");
            f.qtSaldoFin = Figure(row, 8, kQuantityPlaces, "FECHACUSTOCTBL.QTSALDOFIN");
            f.vrSaldoFin = Figure(row, 9, kValuePlaces, "FECHACUSTOCTBL.VRSALDOFIN");
            // Intern gives the code its id in `products`, numbering new ones as they come. The
            // figures last only for this call.
            each(products.Intern(row.Text(0)), f);
        });
}

// The names of the products, in one pass over the catalogue: cheaper than looking each one
// up when the branch carries most of it.
void ReadNames(db::Database& db, ProductTable& products) {
    db.Scan("SELECT CDPRODUTO, NMPRODUTO FROM PRODUTO", {}, [&](const db::RowView& row) {
        // Find does not add to the table: catalogue products that the closing does not hold are
        // skipped, and only the others get a name.
        if (std::optional<ProductTable::Id> id = products.Find(row.Text(0))) {
            products.SetName(*id, row.Text(1));
        }
    });
}

// Strictly before `month`, and the latest such batch, since the rows come in descending order and
// one is taken.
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
MonthClosings ComputeClosing(db::Database& db, const Branch& branch, Month month,
                             ProductTable& products, std::optional<BalancesToKeep>& toKeep) {
    // Indexed by product id, so it belongs to `products` and to no other table.
    Balances opening;
    std::optional<Month> from;
    std::optional<Batch> frozen = LatestFrozenBefore(db, branch.code, month);
    std::optional<Month> frozenMonth;
    if (frozen) {
        frozenMonth = frozen->month;
    }
    // Kept balances go before the frozen month, which is passed along as a bound for the search.
    // With neither, the opening and `from` stay empty and the chain starts at the first movement.
    if (std::optional<Month> kept = LatestKeptBalances(db, branch.code, frozenMonth, month)) {
        ReadKeptBalances(db, branch.code, *kept, products, opening);
        // Kept balances are those at the end of their month, so the movements count from the next
        // one: balances of October start the scan in November. The same holds for a frozen month
        // below.
        from = kept->Next();
    } else if (frozen) {
        ScanFrozen(db, frozen->id, products,
                   [&](ProductTable::Id product, const ClosingFigures& figures) {
                       // Ids may go past the end of the vector, which grows to reach them; places
                       // skipped on the way hold default balances.
                       if (product >= opening.size()) {
                           opening.resize(product + 1);
                       }
                       opening[product] = figures.Closing();
                   });
        from = frozen->month.Next();
    }
    ClosingChain chain(std::move(opening));
    MonthMovements movements;
    // Most products of the opening move in a month.
    movements.reserve(products.Size());
    std::optional<Month> moving;
    int summed = 0;
    ScanMonthTotals(db, branch.code, from, month,
                    [&](Month movementMonth, std::string_view product, const MonthTotals& totals) {
                        // Rows must come grouped by month, in ascending order: the first row of a
                        // new month tells that the one before is complete, and only then is it
                        // carried into the balances. A month without movements brings no rows and
                        // leaves the balances as they are.
                        if (moving != movementMonth) {
                            if (moving) {
                                chain.Advance(movements);
                                ++summed;
                                movements.clear();
                            }
                            moving = movementMonth;
                        }
                        movements.push_back({products.Intern(product), totals});
                    });
    // The last month read has no successor to trigger its Advance. If it lies before `month` it is
    // carried over here, and Close gets no movements; if it is `month` itself, its movements stay
    // for Close.
    if (moving && *moving < month) {
        chain.Advance(movements);
        ++summed;
        movements.clear();
    }
    // Only months before `month` are counted. Closing November over movements of September,
    // October and November gives 2, enough to keep the balances of October.
    if (summed >= kMonthsWorthKeeping) {
        // Taken before Close, while the chain still stands at the end of the previous month. The
        // change mark goes with the balances so that KeepClosingBalances can tell whether they
        // still hold.
        Month previous = month.Previous();
        toKeep = BalancesToKeep{previous, ChangesUpTo(db, branch.code, previous),
                                PackBalances(products, chain.Current())};
    }
    return chain.Close(movements);
}

// The rows shown, by name as a reader expects, then by code.
std::vector<std::uint32_t> ShownOrder(const BranchClosing& closing) {
    // The sort keys in one text, with their first sixteen bytes as two numbers: most
    // comparisons end there.
    struct Row {
        std::uint64_t prefix[2];
        std::uint32_t at;  // in `all`
        // Offsets rather than views, because `keys` is still growing and may move when it does.
        std::uint32_t keyBegin;
        std::uint32_t keyEnd;
    };
    // Sized up front: grown step by step, each step would be fresh memory to fault in.
    std::vector<Row> rows;
    rows.reserve(closing.all.size());
    std::string keys;
    std::size_t keyBytes = 0;
    for (const ProductClosing& row : closing.all) {
        // An estimate for the reservation only: a longer key costs a reallocation, not a wrong
        // result.
        keyBytes += 2 * closing.Name(row).size() + 1;
    }
    keys.reserve(keyBytes);
    for (std::uint32_t i = 0; i < closing.all.size(); ++i) {
        if (!closing.all[i].figures.IsShown()) {
            continue;
        }
        const auto begin = static_cast<std::uint32_t>(keys.size());
        AppendNameSortKey(keys, closing.Name(closing.all[i]));
        Row row{{0, 0}, i, begin, static_cast<std::uint32_t>(keys.size())};
        for (std::size_t b = 0; b < 16; ++b) {
            const std::size_t at = begin + b;
            // The earliest byte ends up highest, so comparing the numbers is comparing the bytes.
            // A key "AB" gives 0x4142000000000000 and 0. Short keys are filled with zeros; any tie
            // this causes is settled later on the whole key.
            row.prefix[b / 8] = row.prefix[b / 8] << 8 |
                                (at < keys.size() ? static_cast<unsigned char>(keys[at]) : 0u);
        }
        rows.push_back(row);
    }
    auto key = [&](const Row& row) {
        return std::string_view(keys).substr(row.keyBegin, row.keyEnd - row.keyBegin);
    };
    // By the prefixes first, a byte at a time from the last (a radix sort: no comparison
    // that mispredicts), then rows of equal prefix by the whole key and the code.
    auto byte = [](const Row& row, int b) {
        // Byte 0 is the most significant of prefix[0], shifted by 56; byte 9 is the second of
        // prefix[1], shifted by 48. The cast to unsigned char above keeps bytes over 127 from
        // sorting as negative.
        return static_cast<std::size_t>(row.prefix[b / 8] >> (8 * (7 - b % 8)) & 0xFF);
    };
    // One pass counts all sixteen positions. The counts stay valid throughout the sort, since its
    // passes reorder the rows without changing them.
    std::vector<std::array<std::uint32_t, 256>> counts(16);
    for (const Row& row : rows) {
        for (int b = 0; b < 16; ++b) {
            ++counts[static_cast<std::size_t>(b)][byte(row, b)];
        }
    }
    std::vector<Row> moved(rows.size());
    // From the last byte to the first, so that the first has the final say. This works only
    // because each pass is stable: rows with equal bytes keep the order that the later bytes gave
    // them.
    for (int b = 15; b >= 0; --b) {
        std::array<std::uint32_t, 256>& count = counts[static_cast<std::size_t>(b)];
        // With no rows at all, each count equals rows.size() as well, and every pass is skipped.
        if (std::find(count.begin(), count.end(), rows.size()) != count.end()) {
            continue;  // every row has the same byte here
        }
        std::uint32_t next = 0;
        for (std::uint32_t& bucket : count) {
            // Turns counts into starting positions: 2, 0, 3 become 0, 2, 2. exchange stores the
            // running sum in the bucket and returns the old count, which is added for the next
            // one.
            next += std::exchange(bucket, next);
        }
        for (const Row& row : rows) {
            // The bucket's position moves on after each row, so rows are placed in the order they
            // are read, which keeps the pass stable.
            moved[count[byte(row, b)]++] = row;
        }
        rows.swap(moved);
    }
    auto samePrefix = [](const Row& a, const Row& b) {
        return a.prefix[0] == b.prefix[0] && a.prefix[1] == b.prefix[1];
    };
    // Rows of equal prefix now stand together, and each such run is sorted by itself. A run of one
    // row costs next to nothing.
    for (auto run = rows.begin(); run != rows.end();) {
        auto end = std::find_if_not(run, rows.end(),
                                    [&](const Row& row) { return samePrefix(row, *run); });
        std::sort(run, end, [&](const Row& a, const Row& b) {
            if (int by = key(a).compare(key(b)); by != 0) {
                return by < 0;
            }
            // Products with the same key fall back on the code, so that their order does not
            // depend on how the sort happened to leave them.
            return closing.Code(closing.all[a.at]) < closing.Code(closing.all[b.at]);
        });
        run = end;
    }
    std::vector<std::uint32_t> order;
    order.reserve(rows.size());
    for (const Row& row : rows) {
        order.push_back(row.at);
    }
    return order;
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

// The month is matched by its first day, the form in which the query compares DTCOMPCTBL. No row
// means that the month is open, and LoadClosing then computes it.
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

// An empty `batch` in the result tells that the figures were computed. toKeep can be set only on
// that path, as a frozen month needs no balances summed.
BranchClosing LoadClosing(db::Database& db, const Branch& branch, Month month) {
    BranchClosing result;
    result.batch = FindLiveBatch(db, branch.code, month);
    if (result.batch) {
        ScanFrozen(db, result.batch->id, result.products,
                   [&](ProductTable::Id product, const ClosingFigures& figures) {
                       result.all.push_back({product, figures});
                   });
    } else {
        result.all = ComputeClosing(db, branch, month, result.products, result.toKeep);
    }
    auto byCode = [&](const ProductClosing& a, const ProductClosing& b) {
        return result.Code(a) < result.Code(b);
    };
    // Products come numbered in runs by code (the opening, then those new in the month), so
    // that mostly the closing is in order already or two runs to merge.
    auto unsorted = std::is_sorted_until(result.all.begin(), result.all.end(), byCode);
    // With codes A, C, E, B, D the first run ends at B and the rest is in order, so one merge
    // does. When everything is sorted, `unsorted` is the end and the merge has nothing to do; a
    // third run means a full sort.
    if (std::is_sorted(unsorted, result.all.end(), byCode)) {
        std::inplace_merge(result.all.begin(), unsorted, result.all.end(), byCode);
    } else {
        std::sort(result.all.begin(), result.all.end(), byCode);
    }
    // Must come before ShownOrder, whose sort keys are built from the names.
    ReadNames(db, result.products);
    result.shown = ShownOrder(result);
    return result;
}

void FreezeClosing(db::Database& db, std::int64_t batchId, const BranchClosing& closing) {
    // Kept outside the lambda because InsertRows calls it once per row: each call continues where
    // the last one stopped, and false ends the insert.
    auto next = closing.all.begin();
    db.InsertRows(
        "FECHACUSTOCTBL",
        {"IDLOTECTBL", "CDPRODUTO", "QTSALDOINI", "VRSALDOINI", "QTTOTALENTR", "VRTOTALENTR",
         "VRCUSTOCTBL", "QTTOTALSAID", "VRSAIDAS", "QTSALDOFIN", "VRSALDOFIN"},
        [&](db::Params& row) {
            // Products whose figures are all zero are left out.
            while (next != closing.all.end() && next->figures == ClosingFigures{}) {
                ++next;
            }
            if (next == closing.all.end()) {
                return false;
            }
            // The reference is bound before *next++ moves the iterator on, so the values below
            // still come from this product.
            const ClosingFigures& f = next->figures;
            row = {batchId,
                   std::string(closing.Code(*next++)),
                   db::Numeric{f.qtSaldoIni, kQuantityPlaces},
                   db::Numeric{f.vrSaldoIni, kValuePlaces},
                   db::Numeric{f.qtTotalEntr, kQuantityPlaces},
                   db::Numeric{f.vrTotalEntr, kValuePlaces},
                   db::Numeric{f.vrCustoCtbl, kCostPlaces},
                   db::Numeric{f.qtTotalSaid, kQuantityPlaces},
                   db::Numeric{f.vrSaidas, kValuePlaces},
                   db::Numeric{f.qtSaldoFin, kQuantityPlaces},
                   db::Numeric{f.vrSaldoFin, kValuePlaces}};
            return true;
        });
}

void KeepClosingBalances(db::Database& db, const Branch& branch, const BalancesToKeep& kept) {
    db::Transaction transaction(db, db::TransactionKind::Write);
    // Checked again inside the write transaction: if movements up to that month changed after
    // ComputeClosing summed them, the marks differ and the balances are dropped without a commit.
    // They only save time, so a later closing can compute them anew.
    if (ChangesUpTo(db, branch.code, kept.month) == kept.changes) {
        KeepBalances(db, branch.code, kept.month, kept.changes, kept.packed);
        transaction.Commit();
    }
}

}  // namespace appserver
