#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "appserver/db/database.h"

// Reads on PostgreSQL's streaming replicas, and what the leader knows of their lag.
namespace appserver::db {

// Where the read-only calls run. Without replicas, on the leader. With them, on a replica
// that has replayed everything the leader had flushed when the read began: a commit is
// flushed before it is acknowledged, so every read sees every write acknowledged before it,
// whichever server made it. A replica that is behind is waited for up to a bound, and the
// read then runs on the leader, as it does when the replica fails.
class ReadRouter final {
public:
    enum class Source { Leader, Replica };
    // Whether a read may wait for a replica to catch up: a short call never does.
    enum class Wait { UpToBound, Never };

    // `replicas` nullptr: every read on the leader. Both pools must outlive the router.
    ReadRouter(ConnectionPool& leader, ConnectionPool* replicas,
               std::chrono::milliseconds catchUpBound);

    // Runs `work(db, source)` as one read on a replica that caught up, else on the leader. A
    // replica lost in the middle of it, or whose replay cancelled it, leaves it to the leader.
    template <typename Work>
    auto Read(Wait wait, Work&& work) -> decltype(work(std::declval<Database&>(), Source{})) {
        if (m_replicas != nullptr) {
            // Without the leader no read can be sure to see every acknowledged write.
            const std::string flushed = LeaderFlushed();
            try {
                auto lease = CaughtUpReplica(flushed, wait);
                if (lease) {
                    ++m_replicaReads;
                    return work(**lease, Source::Replica);
                }
            } catch (const DbError& error) {
                if (error.Kind() != ErrorKind::Unavailable && error.Kind() != ErrorKind::Conflict) {
                    throw;
                }
            }
        }
        ++m_leaderReads;
        auto lease = m_leader.Acquire();
        return work(*lease, Source::Leader);
    }

    ConnectionPool& Leader() const { return m_leader; }
    bool HasReplicas() const { return m_replicas != nullptr; }
    std::uint64_t ReplicaReads() const { return m_replicaReads; }
    std::uint64_t LeaderReads() const { return m_leaderReads; }

private:
    // The position of the leader's WAL flushed so far.
    std::string LeaderFlushed();
    // A replica's connection once it replayed the WAL up to `flushed`; nothing when it is
    // still behind after the wait allowed. A replica out of reach is DbError Unavailable.
    std::unique_ptr<ConnectionPool::Lease> CaughtUpReplica(const std::string& flushed, Wait wait);

    ConnectionPool& m_leader;
    ConnectionPool* m_replicas;
    std::chrono::milliseconds m_catchUpBound;
    std::atomic<std::uint64_t> m_replicaReads{0};
    std::atomic<std::uint64_t> m_leaderReads{0};
};

// A replica as the leader sees it (pg_stat_replication).
struct ReplicaLag {
    std::string name;        // its application_name: Patroni's name of the node
    std::int64_t bytes = 0;  // the leader's flushed WAL the replica has not replayed
    double seconds = 0;      // PostgreSQL's replay_lag: 0 while it is idle and caught up
};

// The leader's replicas and their lag, on a connection of its own so that monitoring never
// waits for the pool; the user needs pg_monitor to see the positions. Empty while the leader
// cannot be reached. Safe from any thread.
class ReplicationMonitor final {
public:
    ReplicationMonitor(std::string url, OpenOptions options);
    std::vector<ReplicaLag> Replicas();

private:
    std::string m_url;
    OpenOptions m_options;
    std::mutex m_mutex;
    std::unique_ptr<Database> m_db;
};

}  // namespace appserver::db
