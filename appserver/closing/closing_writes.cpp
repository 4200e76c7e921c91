/*
 * Stores what a closing leaves behind: a batch's frozen figures and the packed balances that spare
 * later closings from summing the same months. BalanceKeeper passes balances to its own thread
 * through a short queue guarded by a mutex, so its caller does not wait for the database. That
 * thread calls KeepClosingBalances, which stores them only while the change count they were
 * computed from still holds.
 */
#include "appserver/closing/closing_writes.h"

#include <string>

#include "appserver/closing/summaries.h"

namespace appserver {

void FreezeClosing(db::Database& db, std::int64_t batchId, const BranchClosing& closing) {
    // The cursor lives outside the callback, which fills one row per call and returns false at the
    // end.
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
            // Bound before `*next++` below moves the cursor, so the figures and the code come from
            // the same product.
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
    HoldMovementChanges(db, branch.code);
    // Compared inside the write transaction and after the hold, so the check and the write belong
    // together. On a mismatch nothing is written or committed.
    if (ChangesUpTo(db, branch.code, kept.month) == kept.changes) {
        KeepBalances(db, branch.code, kept.month, kept.batchChanges, kept.movementChanges,
                     kept.packed);
        transaction.Commit();
    }
}

namespace {
// Each waiting entry holds a month's packed balances: megabytes for a large catalogue.
constexpr std::size_t kMostWaiting = 4;
}  // namespace

BalanceKeeper::BalanceKeeper(db::ConnectionPool& leader)
    : m_leader(leader), m_thread([this] { Run(); }) {}

// A write under way is finished before the join returns; entries still waiting are dropped.
BalanceKeeper::~BalanceKeeper() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void BalanceKeeper::Keep(const Branch& branch, BalancesToKeep kept) {
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.size() >= kMostWaiting) {
            return;
        }
        // An entry already taken by the thread has left the queue, so it does not count as a
        // duplicate.
        for (const auto& [waitingBranch, waiting] : m_waiting) {
            if (waitingBranch.code == branch.code && waiting.month == kept.month) {
                return;
            }
        }
        m_waiting.emplace_back(branch, std::move(kept));
    }
    m_changed.notify_all();
}

void BalanceKeeper::Run() {
    std::unique_lock lock(m_mutex);
    while (true) {
        m_changed.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
        // Stopping is checked before the queue, so shutdown does not wait for it to drain.
        if (m_stop) {
            return;
        }
        auto [branch, kept] = std::move(m_waiting.front());
        m_waiting.pop_front();
        // The entry is now owned locally, and releasing the lock lets Keep go on during the
        // database write.
        lock.unlock();
        try {
            KeepClosingBalances(*m_leader.Acquire(), branch, kept);
        } catch (const db::DbError&) {
            // The leader out of reach, or another writer first: nothing is lost but time.
        }
        lock.lock();
    }
}

}  // namespace appserver
