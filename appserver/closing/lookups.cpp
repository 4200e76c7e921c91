/*
 * Reads branches, batches, frozen figures and product names from the database into the closing's
 * own types. The batch queries share one column list and go through Batches, which turns rows into
 * Batch values by column position. Frozen figures pass through Figure, which takes NULL as zero
 * and throws on a number it cannot read. Products are known by the ids that ProductTable gives
 * their codes, so ReadProductNames has to run after the codes were interned.
 */
#include "appserver/closing/lookups.h"

#include <algorithm>
#include <numeric>
#include <string_view>
#include <utility>

namespace appserver {

using common::Date;
using common::Decimal;
using common::Month;

namespace {

// CHAR columns come back blank-padded from PostgreSQL.
std::string Code(std::string_view text) {
    // Only blanks at the end go; a text of blanks alone becomes empty.
    while (!text.empty() && text.back() == ' ') {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// NULL and an unreadable date both throw, as a batch without a month could not be placed in the
// sequence of closed periods.
Month MonthOfDate(const db::RowView& row, int column) {
    std::optional<Date> date = row.IsNull(column) ? std::nullopt : Date::FromIso(row.Text(column));
    if (!date) {
        throw db::DbError(db::ErrorKind::Other,
                          "data inválida em LOTECTBL: " +
                              (row.IsNull(column) ? "NULL" : std::string(row.Text(column))));
    }
    return Month::Of(*date);
}

// Batches reads these columns by position, so a change of order here must be made there too. The
// blank at the end lets each query append its WHERE.
const std::string kBatchColumns =
    "SELECT IDLOTECTBL, CDEMPRESA, CDLOTE, CDFILIAL, DTCOMPCTBL, STATUS FROM LOTECTBL ";

std::vector<Batch> Batches(const db::Rows& rows) {
    std::vector<Batch> batches;
    for (const db::RowView& row : rows) {
        Batch batch;
        batch.id = row.Integer(0);
        batch.company = Code(row.Text(1));
        // Taken as stored, without the trimming that the company, branch and status get.
        batch.code = row.Text(2);
        batch.branch = Code(row.Text(3));
        batch.month = MonthOfDate(row, 4);
        batch.status = Code(row.Text(5));
        batches.push_back(std::move(batch));
    }
    return batches;
}

// Taken by value so that the batch can be moved out. Which one comes first is up to the query:
// LatestLiveBatchBefore sorts and limits, while FindLiveBatch relies on a month having one live
// batch per branch.
std::optional<Batch> First(std::vector<Batch> batches) {
    if (batches.empty()) {
        return std::nullopt;
    }
    return std::move(batches.front());
}

// A figure of a row of FECHACUSTOCTBL, whose product is its first column.
Decimal Figure(const db::RowView& row, int column, int places, std::int64_t batchId,
               const char* name) {
    // NULL becomes a zero Decimal, whereas a text that does not read as a number with these places
    // leaves value empty. The error then names column, batch and product, so that the row can be
    // found.
    std::optional<Decimal> value = row.IsNull(column) ? Decimal() : row.Number(column, places);
    if (!value) {
        throw db::StoredNumberError(std::string("FECHACUSTOCTBL.") + name +
                                        " da linha IDLOTECTBL " + std::to_string(batchId) +
                                        ", CDPRODUTO " + std::string(row.Text(0)),
                                    row.Text(column));
    }
    return *value;
}

}  // namespace

std::optional<Branch> FindBranch(db::Database& db, const std::string& code) {
    db::Rows rows =
        db.Query("SELECT CDFILIAL, NMFILIAL, CDEMPRESA FROM FILIAL WHERE CDFILIAL = ?", {code});
    if (rows.empty()) {
        return std::nullopt;
    }
    return Branch{Code(rows[0].Text(0)), std::string(rows[0].Text(1)), Code(rows[0].Text(2))};
}

// A batch is looked up by the first day of its month, so equality on DTCOMPCTBL is enough to pick
// the month. Cancelled batches, status X, do not count.
std::optional<Batch> FindLiveBatch(db::Database& db, const std::string& branch, Month month) {
    return First(
        Batches(db.Query(kBatchColumns + "WHERE CDFILIAL = ? AND DTCOMPCTBL = ? AND STATUS <> 'X'",
                         {branch, month.FirstDay().ToIso()})));
}

std::vector<Batch> FindLiveBatchesByCode(db::Database& db, const std::string& company,
                                         const std::string& code) {
    return Batches(db.Query(kBatchColumns + "WHERE CDEMPRESA = ? AND CDLOTE = ? AND STATUS <> 'X'"
                                            " ORDER BY DTCOMPCTBL",
                            {company, code}));
}

std::vector<Batch> AllLiveBatches(db::Database& db) {
    return Batches(db.Query(kBatchColumns + "WHERE STATUS <> 'X' ORDER BY CDFILIAL, DTCOMPCTBL"));
}

// The comparison is strict: a batch of `month` itself is not returned. Months without a batch in
// between are passed over, so the result may lie well before `month`.
std::optional<Batch> LatestLiveBatchBefore(db::Database& db, const std::string& branch,
                                           Month month) {
    return First(
        Batches(db.Query(kBatchColumns + "WHERE CDFILIAL = ? AND STATUS <> 'X' AND DTCOMPCTBL < ?"
                                         " ORDER BY DTCOMPCTBL DESC LIMIT 1",
                         {branch, month.FirstDay().ToIso()})));
}

void ScanFrozenFigures(db::Database& db, std::int64_t batchId, ProductTable& products,
                       const std::function<void(ProductTable::Id, const ClosingFigures&)>& each) {
    db.Scan(
        "SELECT CDPRODUTO, QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL,"
        " QTTOTALSAID, VRSAIDAS, QTSALDOFIN, VRSALDOFIN FROM FECHACUSTOCTBL WHERE IDLOTECTBL = ?",
        {batchId}, [&](const db::RowView& row) {
            ClosingFigures f;
            f.qtSaldoIni = Figure(row, 1, kQuantityPlaces, batchId, "QTSALDOINI");
            f.vrSaldoIni = Figure(row, 2, kValuePlaces, batchId, "VRSALDOINI");
            f.qtTotalEntr = Figure(row, 3, kQuantityPlaces, batchId, "QTTOTALENTR");
            f.vrTotalEntr = Figure(row, 4, kValuePlaces, batchId, "VRTOTALENTR");
            f.vrCustoCtbl = Figure(row, 5, kCostPlaces, batchId, "VRCUSTOCTBL");
            f.qtTotalSaid = Figure(row, 6, kQuantityPlaces, batchId, "QTTOTALSAID");
            f.vrSaidas = Figure(row, 7, kValuePlaces, batchId, "VRSAIDAS");
            f.qtSaldoFin = Figure(row, 8, kQuantityPlaces, batchId, "QTSALDOFIN");
            f.vrSaldoFin = Figure(row, 9, kValuePlaces, batchId, "VRSALDOFIN");
            // The figures are a local of this row: a callback that needs them later must copy
            // them.
            each(products.Intern(row.Text(0)), f);
        });
}

// The totals start at zero and the callback runs only for a row found, which is how a product
// without frozen figures gets zeros. CDPRODUTO is selected because Figure names it from column 0
// in its error.
MonthTotals FrozenTotals(db::Database& db, std::int64_t batchId, const std::string& product) {
    MonthTotals totals;
    db.Scan(
        "SELECT CDPRODUTO, QTTOTALENTR, VRTOTALENTR, QTTOTALSAID FROM FECHACUSTOCTBL"
        " WHERE IDLOTECTBL = ? AND CDPRODUTO = ?",
        {batchId, product}, [&](const db::RowView& row) {
            totals.qtIn = Figure(row, 1, kQuantityPlaces, batchId, "QTTOTALENTR");
            totals.vrIn = Figure(row, 2, kValuePlaces, batchId, "VRTOTALENTR");
            totals.qtOut = Figure(row, 3, kQuantityPlaces, batchId, "QTTOTALSAID");
        });
    return totals;
}

void ReadProductNames(db::Database& db, ProductTable& products) {
    // Ids run from 0 to Size() - 1, so iota lists all of them; sorting that list by code gives
    // both the walk and the binary search their order.
    std::vector<ProductTable::Id> byCode(products.Size());
    std::iota(byCode.begin(), byCode.end(), ProductTable::Id{0});
    SortByCode(byCode.begin(), byCode.end(), [&](ProductTable::Id a, ProductTable::Id b) {
        return products.Code(a) < products.Code(b);
    });
    // The catalogue mostly comes in the order of its codes too: a code where the walk stands
    // costs one comparison, any other a binary search.
    std::size_t at = 0;
    db.Scan("SELECT CDPRODUTO, NMPRODUTO FROM PRODUTO", {}, [&](const db::RowView& row) {
        const std::string_view code = row.Text(0);
        // The walk only moves forward. With codes A, C, E, a catalogue row B leaves it at C, and
        // the search finds no B. If E comes early the walk stands at E, and a later C is still
        // found, since the search covers the whole list.
        while (at < byCode.size() && products.Code(byCode[at]) < code) {
            ++at;
        }
        auto found = byCode.begin() + static_cast<std::ptrdiff_t>(at);
        if (found == byCode.end() || products.Code(*found) != code) {
            found = std::lower_bound(byCode.begin(), byCode.end(), code,
                                     [&](ProductTable::Id id, std::string_view wanted) {
                                         return products.Code(id) < wanted;
                                     });
        }
        // lower_bound gives the first code not below the wanted one, so equality must still be
        // tested. Catalogue products that the table does not hold are passed over.
        if (found != byCode.end() && products.Code(*found) == code) {
            products.SetName(*found, row.Text(1));
        }
    });
}

}  // namespace appserver
