#include "appserver/db/replication.h"

#include <algorithm>
#include <thread>

namespace appserver::db {

ReadRouter::ReadRouter(ConnectionPool& leader, ConnectionPool* replicas,
                       std::chrono::milliseconds catchUpBound)
    : m_leader(leader), m_replicas(replicas), m_catchUpBound(catchUpBound) {}

std::string ReadRouter::LeaderFlushed() {
    return std::string(
        m_leader.Acquire()->Query("SELECT pg_current_wal_flush_lsn()::text")[0].Text(0));
}

std::unique_ptr<ConnectionPool::Lease> ReadRouter::CaughtUpReplica(const std::string& flushed,
                                                                   Wait wait) {
    std::unique_ptr<ConnectionPool::Lease> lease(new ConnectionPool::Lease(m_replicas->Acquire()));
    // Outside a transaction, so that the read's snapshot is taken after the replay it waited
    // for. The read port may lead to the leader itself when no replica is up.
    const std::string caughtUp =
        "SELECT NOT pg_is_in_recovery() OR pg_last_wal_replay_lsn() >= CAST(? AS pg_lsn)";
    const auto until = std::chrono::steady_clock::now() + m_catchUpBound;
    auto pause = std::chrono::microseconds(500);
    while ((*lease)->Query(caughtUp, {flushed})[0].Text(0) != "t") {
        if (wait == Wait::Never || std::chrono::steady_clock::now() + pause > until) {
            return nullptr;
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::microseconds(8000));
    }
    return lease;
}

ReplicationMonitor::ReplicationMonitor(std::string url, OpenOptions options)
    : m_url(std::move(url)), m_options(options) {}

std::vector<ReplicaLag> ReplicationMonitor::Replicas() {
    std::lock_guard lock(m_mutex);
    std::vector<ReplicaLag> replicas;
    try {
        if (!m_db || !m_db->IsUsable()) {
            m_db = Open(m_url, m_options);
        }
        const Rows rows = m_db->Query(
            "SELECT application_name,"
            " COALESCE(pg_wal_lsn_diff(pg_current_wal_flush_lsn(), replay_lsn), 0)::bigint,"
            " COALESCE(EXTRACT(EPOCH FROM replay_lag) * 1000, 0)::bigint"
            " FROM pg_stat_replication ORDER BY application_name");
        for (const RowView& row : rows) {
            replicas.push_back({std::string(row.Text(0)), row.Integer(1),
                                static_cast<double>(row.Integer(2)) / 1000});
        }
    } catch (const DbError&) {
        m_db.reset();
        replicas.clear();
    }
    return replicas;
}

}  // namespace appserver::db
