/*
 * Compares what a batch froze with what the movements give now, and words the differences for the
 * user. FrozenDifferences recomputes the month and merges it with the frozen closing by product
 * code. MonthsThatDisagree runs that for the live batches, one at a time, while DescribeDifference
 * and DescribeMonth turn the resulting rows into text. HeldByFrozenTotals looks at a single
 * product instead: it adds up movements in id order until they reach the frozen totals.
 */
#include "appserver/closing/frozen_check.h"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "appserver/closing/batches.h"

namespace appserver {

using common::Decimal;

namespace {

// The member pointer lets DescribeDifference read the same figure from the frozen and the
// recomputed side in one loop.
struct FigureName {
    const char* title;  // the grid's
    int places;
    Decimal ClosingFigures::*figure;
};
// The order here is the order of the text that DescribeDifference builds.
constexpr FigureName kFigures[] = {
    {"Quantidade Inicial", kQuantityPlaces, &ClosingFigures::qtSaldoIni},
    {"Saldo Inicial", kValuePlaces, &ClosingFigures::vrSaldoIni},
    {"Quantidade Entradas", kQuantityPlaces, &ClosingFigures::qtTotalEntr},
    {"Valor Entradas", kValuePlaces, &ClosingFigures::vrTotalEntr},
    {"Custo Médio", kCostPlaces, &ClosingFigures::vrCustoCtbl},
    {"Quantidade Saídas", kQuantityPlaces, &ClosingFigures::qtTotalSaid},
    {"Valor Saídas", kValuePlaces, &ClosingFigures::vrSaidas},
    {"Quantidade Final", kQuantityPlaces, &ClosingFigures::qtSaldoFin},
    {"Saldo Final", kValuePlaces, &ClosingFigures::vrSaldoFin},
};

// As the grid shows it under pt_BR: "1.261,80".
std::string Shown(Decimal value, int places) {
    const std::string plain = value.ToString(places);
    const std::size_t sign = plain.front() == '-' ? 1 : 0;
    // Without a decimal point find gives npos, which min turns into the end of the text, so that
    // all the digits count as the integer part.
    const std::size_t point = std::min(plain.find('.'), plain.size());
    std::string text = plain.substr(0, sign);
    for (std::size_t i = sign; i < point; ++i) {
        // A dot goes in wherever a multiple of three integer digits remains: in "1261.80" point is
        // 4, so at i = 1 three remain and "1.261" results. The test i > sign keeps "-126" from
        // becoming "-.126".
        if (i > sign && (point - i) % 3 == 0) {
            text += '.';
        }
        text += plain[i];
    }
    return point < plain.size() ? text + "," + plain.substr(point + 1) : text;
}

}  // namespace

std::vector<FrozenDifference> FrozenDifferences(db::Database& db, const Branch& branch,
                                                const BranchClosing& frozen) {
    ProductTable products;
    MonthClosings recomputed = RecomputeClosing(db, branch, frozen.batch->month, products);
    // The merge below needs both sides by code. Ids cannot serve, as each side numbers its
    // products in a table of its own.
    std::sort(recomputed.begin(), recomputed.end(),
              [&](const ProductClosing& a, const ProductClosing& b) {
                  return products.Code(a.product) < products.Code(b.product);
              });
    // Both by code: a product on one side only has zeros on the other.
    std::vector<FrozenDifference> differences;
    auto kept = frozen.all.begin();
    auto now = recomputed.begin();
    while (kept != frozen.all.end() || now != recomputed.end()) {
        // Equal codes set both flags and pair the rows; otherwise only the side with the smaller
        // code is taken. Frozen A, C against recomputed B, C gives A alone, B alone, then C from
        // both. At least one flag is true in each pass, so the loop moves on.
        const bool takeKept =
            now == recomputed.end() ||
            (kept != frozen.all.end() && frozen.Code(*kept) <= products.Code(now->product));
        const bool takeNow =
            kept == frozen.all.end() ||
            (now != recomputed.end() && products.Code(now->product) <= frozen.Code(*kept));
        FrozenDifference row{
            std::string(takeKept ? frozen.Code(*kept) : products.Code(now->product)),
            takeKept ? kept->figures : ClosingFigures{}, takeNow ? now->figures : ClosingFigures{}};
        if (row.frozen != row.recomputed) {
            differences.push_back(std::move(row));
        }
        kept += takeKept ? 1 : 0;
        now += takeNow ? 1 : 0;
    }
    return differences;
}

std::string DescribeDifference(const FrozenDifference& difference, const std::string& between) {
    std::string text;
    for (const FigureName& name : kFigures) {
        const Decimal frozen = difference.frozen.*name.figure;
        const Decimal now = difference.recomputed.*name.figure;
        if (frozen == now) {
            continue;
        }
        const Decimal change = now - frozen;
        // Shown writes only a minus, so the plus of an increase is added here: 10 frozen and 15
        // now end in "(+5,0000)".
        text += (text.empty() ? "" : between) + std::string(name.title) + " " +
                Shown(frozen, name.places) + " no lote, " + Shown(now, name.places) +
                " pelos movimentos (" + (change.Sign() > 0 ? "+" : "") +
                Shown(change, name.places) + ")";
    }
    return text;
}

std::string DescribeMonth(const Batch& batch, const std::vector<FrozenDifference>& differences) {
    std::vector<std::string_view> codes;
    for (const FrozenDifference& difference : differences) {
        codes.push_back(difference.product);
    }
    return "Os movimentos de " + batch.month.ToText() +
           " não dão mais os valores congelados no lote " + batch.code + " em " +
           std::to_string(differences.size()) +
           (differences.size() == 1 ? " produto (" : " produtos (") + FirstCodes(codes) +
           "): o que foi lançado depois do fechamento fica fora do custo do mês.";
}

std::vector<CheckedMonth> MonthsThatDisagree(db::Database& db) {
    std::vector<Batch> batches;
    {
        // The list is read in a short transaction of its own, so that none stays open across all
        // the recomputations.
        db::Transaction snapshot(db, db::TransactionKind::Read);
        batches = AllLiveBatches(db);
        snapshot.Commit();
    }
    std::vector<CheckedMonth> months;
    for (const Batch& batch : batches) {
        CheckedMonth checked{batch, {}, {}};
        // A db::DbError becomes this month's failure text and the loop goes on to the next batch;
        // exceptions of other types leave the function.
        try {
            db::Transaction snapshot(db, db::TransactionKind::Read);
            std::optional<Branch> branch = FindBranch(db, batch.branch);
            if (!branch) {
                checked.failure = UnknownBranch(batch.branch);
            } else {
                checked.differences = FrozenDifferences(
                    db, *branch, LoadClosing(db, *branch, batch.month, ClosingUse::Figures));
            }
            snapshot.Commit();
        } catch (const db::DbError& error) {
            checked.failure = error.what();
        }
        if (!checked.differences.empty() || !checked.failure.empty()) {
            months.push_back(std::move(checked));
        }
    }
    return months;
}

std::vector<Held> HeldByFrozenTotals(const std::vector<MovementAmounts>& movements,
                                     const MonthTotals& frozen) {
    // Positions are sorted rather than the movements, so the answers can be written back in the
    // caller's order.
    std::vector<std::size_t> byId(movements.size());
    std::iota(byId.begin(), byId.end(), std::size_t{0});
    std::sort(byId.begin(), byId.end(),
              [&](std::size_t a, std::size_t b) { return movements[a].id < movements[b].id; });
    // Quantities are positive, so the sums grow with every movement: at most one run of first
    // movements adds up to the frozen totals.
    MonthTotals sums;
    // Frozen totals of zero are met before the first movement: none was held, and each comes out
    // as No.
    std::optional<std::size_t> heldCount =
        sums == frozen ? std::optional<std::size_t>(0) : std::nullopt;
    for (std::size_t i = 0; i < byId.size() && !heldCount; ++i) {
        const MovementAmounts& movement = movements[byId[i]];
        if (movement.inflow) {
            sums.qtIn += movement.qty;
            sums.vrIn += movement.value;
        } else {
            // Only the quantity of an outflow is summed; its value takes no part in the
            // comparison.
            sums.qtOut += movement.qty;
        }
        if (sums == frozen) {
            heldCount = i + 1;
        }
    }
    // With inflows of 10, 5 and 2 and a frozen quantity of 15, values matching too, heldCount is
    // 2: two stay Yes and the third becomes No. Without a match value_or skips the loop below,
    // leaving Unknown throughout.
    std::vector<Held> held(movements.size(), heldCount ? Held::Yes : Held::Unknown);
    for (std::size_t i = heldCount.value_or(byId.size()); i < byId.size(); ++i) {
        held[byId[i]] = Held::No;
    }
    return held;
}

}  // namespace appserver
