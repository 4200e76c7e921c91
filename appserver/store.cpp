#include "appserver/store.h"

#include <algorithm>
#include <charconv>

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

Decimal Number(const db::Field& field, int places, const char* column) {
    if (!field) {
        return Decimal();
    }
    std::optional<Decimal> value = Decimal::Parse(*field, places);
    if (!value) {
        throw db::DbError(db::ErrorKind::Other,
                          std::string("valor inválido em ") + column + ": " + *field);
    }
    return *value;
}

Month MonthOfKey(const db::Field& field) {
    std::optional<CivilDate> date =
        field ? CivilDate::FromIso(field->substr(0, 7) + "-01") : std::nullopt;
    if (!date) {
        throw db::DbError(db::ErrorKind::Other,
                          "data inválida em MOVESTOQUE: " + field.value_or("NULL"));
    }
    return Month::Of(*date);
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

MonthClosings LoadFrozen(db::Database& db, std::int64_t batchId, Names& names) {
    db::Rows rows = db.Query(
        "SELECT F.CDPRODUTO, P.NMPRODUTO, F.QTSALDOINI, F.VRSALDOINI, F.QTTOTALENTR,"
        " F.VRTOTALENTR, F.VRCUSTOCTBL, F.QTTOTALSAID, F.VRSAIDAS, F.QTSALDOFIN, F.VRSALDOFIN"
        " FROM FECHACUSTOCTBL F LEFT JOIN PRODUTO P ON P.CDPRODUTO = F.CDPRODUTO"
        " WHERE F.IDLOTECTBL = ?",
        {batchId});
    MonthClosings closings;
    for (const db::Row& row : rows) {
        std::string product = row[0].value_or("");
        names[product] = row[1].value_or("");
        ClosingFigures& f = closings[product];
        f.qtSaldoIni = Number(row[2], kQuantityPlaces, "FECHACUSTOCTBL.QTSALDOINI");
        f.vrSaldoIni = Number(row[3], kValuePlaces, "FECHACUSTOCTBL.VRSALDOINI");
        f.qtTotalEntr = Number(row[4], kQuantityPlaces, "FECHACUSTOCTBL.QTTOTALENTR");
        f.vrTotalEntr = Number(row[5], kValuePlaces, "FECHACUSTOCTBL.VRTOTALENTR");
        f.vrCustoCtbl = Number(row[6], kCostPlaces, "FECHACUSTOCTBL.VRCUSTOCTBL");
        f.qtTotalSaid = Number(row[7], kQuantityPlaces, "FECHACUSTOCTBL.QTTOTALSAID");
        f.vrSaidas = Number(row[8], kValuePlaces, "FECHACUSTOCTBL.VRSAIDAS");
        f.qtSaldoFin = Number(row[9], kQuantityPlaces, "FECHACUSTOCTBL.QTSALDOFIN");
        f.vrSaldoFin = Number(row[10], kValuePlaces, "FECHACUSTOCTBL.VRSALDOFIN");
    }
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

// The month totals per product from `from` up to the end of `month`, in month order.
std::vector<std::pair<Month, MonthMovements>> LoadMovements(db::Database& db,
                                                            const std::string& branch,
                                                            const CivilDate& from, Month month,
                                                            Names& names) {
    // Grouped first, so that the names are looked up once per product and month.
    const std::string sql =
        "SELECT A.CDPRODUTO, P.NMPRODUTO, A.MES, A.QTENTR, A.VRENTR, A.QTSAID FROM (SELECT"
        " M.CDPRODUTO, " +
        db.MonthOf("M.DTMOVIMENTO") + " AS MES, " +
        db.ExactSum("CASE WHEN M.TPMOVIMENTO = 'E' THEN M.QTMOVIMENTO END", kQuantityPlaces) +
        " AS QTENTR, " +
        db.ExactSum("CASE WHEN M.TPMOVIMENTO = 'E' THEN M.VRMOVIMENTO END", kValuePlaces) +
        " AS VRENTR, " +
        db.ExactSum("CASE WHEN M.TPMOVIMENTO = 'S' THEN M.QTMOVIMENTO END", kQuantityPlaces) +
        " AS QTSAID FROM MOVESTOQUE M"
        " WHERE M.CDFILIAL = ? AND M.DTMOVIMENTO >= ? AND M.DTMOVIMENTO < ?"
        " GROUP BY M.CDPRODUTO, MES) A"
        " LEFT JOIN PRODUTO P ON P.CDPRODUTO = A.CDPRODUTO ORDER BY A.MES";
    db::Rows rows = db.Query(sql, {branch, from.ToIso(), month.Next().FirstDay().ToIso()});
    std::vector<std::pair<Month, MonthMovements>> months;
    for (const db::Row& row : rows) {
        Month rowMonth = MonthOfKey(row[2]);
        if (months.empty() || months.back().first != rowMonth) {
            months.emplace_back(rowMonth, MonthMovements{});
        }
        std::string product = row[0].value_or("");
        names[product] = row[1].value_or("");
        MonthTotals& totals = months.back().second[product];
        totals.qtIn += Number(row[3], kQuantityPlaces, "MOVESTOQUE.QTMOVIMENTO");
        totals.vrIn += Number(row[4], kValuePlaces, "MOVESTOQUE.VRMOVIMENTO");
        totals.qtOut += Number(row[5], kQuantityPlaces, "MOVESTOQUE.QTMOVIMENTO");
    }
    return months;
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
    if (result.batch) {
        result.all = LoadFrozen(db, result.batch->id, names);
    } else {
        Balances opening;
        CivilDate from{1, 1, 1};
        if (std::optional<Batch> frozen = LatestFrozenBefore(db, branch.code, month)) {
            for (const auto& [product, figures] : LoadFrozen(db, frozen->id, names)) {
                if (!figures.Closing().IsZero()) {
                    opening.emplace(product, figures.Closing());
                }
            }
            from = frozen->month.Next().FirstDay();
        }
        ClosingChain chain(std::move(opening));
        MonthMovements target;
        for (auto& [movementMonth, movements] :
             LoadMovements(db, branch.code, from, month, names)) {
            if (movementMonth < month) {
                chain.Advance(movements);
            } else {
                target = std::move(movements);
            }
        }
        result.all = chain.Close(target);
    }

    for (const auto& [product, figures] : result.all) {
        if (figures.IsShown()) {
            result.rows.push_back({product, names[product], figures});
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
    std::vector<ClosingRow> sorted;
    sorted.reserve(result.rows.size());
    for (const auto& [key, index] : order) {
        sorted.push_back(std::move(result.rows[index]));
    }
    result.rows = std::move(sorted);
    return result;
}

void FreezeClosing(db::Database& db, std::int64_t batchId, const MonthClosings& closings) {
    for (const auto& [product, f] : closings) {
        if (f == ClosingFigures{}) {
            continue;
        }
        db.Execute(
            "INSERT INTO FECHACUSTOCTBL (IDLOTECTBL, CDPRODUTO, QTSALDOINI, VRSALDOINI,"
            " QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL, QTTOTALSAID, VRSAIDAS, QTSALDOFIN,"
            " VRSALDOFIN) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            {batchId, product, f.qtSaldoIni.ToString(kQuantityPlaces),
             f.vrSaldoIni.ToString(kValuePlaces), f.qtTotalEntr.ToString(kQuantityPlaces),
             f.vrTotalEntr.ToString(kValuePlaces), f.vrCustoCtbl.ToString(kCostPlaces),
             f.qtTotalSaid.ToString(kQuantityPlaces), f.vrSaidas.ToString(kValuePlaces),
             f.qtSaldoFin.ToString(kQuantityPlaces), f.vrSaldoFin.ToString(kValuePlaces)});
    }
}

}  // namespace appserver
