#include "appserver/closing/closing_writes.h"

#include <string>

#include "appserver/closing/summaries.h"

namespace appserver {

void FreezeClosing(db::Database& db, std::int64_t batchId, const BranchClosing& closing) {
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
    if (ChangesUpTo(db, branch.code, kept.month) == kept.changes) {
        KeepBalances(db, branch.code, kept.month, kept.changes, kept.packed);
        transaction.Commit();
    }
}

}  // namespace appserver
