#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "appserver/closing/branch_closing.h"
#include "appserver/db/database.h"

// What a closing leaves in the database.
namespace appserver {

// The frozen figures of a batch, products with all figures zero left out.
void FreezeClosing(db::Database& db, std::int64_t batchId, const BranchClosing& closing);

// Keeps the balances in their own write transaction, unless a movement or batch up to their
// month changed since they were computed.
void KeepClosingBalances(db::Database& db, const Branch& branch, const BalancesToKeep& kept);

// Keeps on the leader the balances of closings that a replica computed (a replica takes no
// writes), on a thread of its own, after the call has been answered. Best effort: balances
// that fail to be kept, or that find a few others still waiting, are dropped, and a later
// closing sums those months again.
class BalanceKeeper final {
public:
    explicit BalanceKeeper(db::ConnectionPool& leader);
    ~BalanceKeeper();
    BalanceKeeper(const BalanceKeeper&) = delete;
    BalanceKeeper& operator=(const BalanceKeeper&) = delete;

    void Keep(const Branch& branch, BalancesToKeep kept);

private:
    void Run();

    db::ConnectionPool& m_leader;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::pair<Branch, BalancesToKeep>> m_waiting;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace appserver
