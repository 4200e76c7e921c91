#include "appserver/db/database.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace appserver::db {

const RowView& Rows::at(std::size_t row) const {
    if (row >= size()) {
        throw std::out_of_range("row " + std::to_string(row) + " of a result of " +
                                std::to_string(size()));
    }
    return m_held->Row(row);
}

Transaction::Transaction(Database& db, TransactionKind kind) : m_db(db) {
    m_db.Begin(kind);
}

Transaction::~Transaction() {
    if (m_open) {
        m_db.Rollback();
    }
}

void Transaction::Commit() {
    m_db.Commit();
    m_open = false;
}

void RunWriting(Database& db, const std::function<void(Transaction&)>& work) {
    constexpr int kAttempts = 8;
    thread_local std::minstd_rand random(std::random_device{}());
    for (int attempt = 1;; ++attempt) {
        try {
            Transaction transaction(db, TransactionKind::Write);
            work(transaction);
            return;
        } catch (const DbError& error) {
            if (error.Kind() != ErrorKind::Conflict || attempt == kAttempts) {
                throw;
            }
        }
        // A random pause, growing with each attempt, keeps the writers that collided from
        // colliding again.
        std::uniform_int_distribution<int> pause(1, std::min(10 << attempt, 1000));
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
}

ConnectionPool::Lease ConnectionPool::Acquire() {
    {
        std::unique_lock lock(m_mutex);
        m_returned.wait(lock,
                        [this] { return !m_idle.empty() || m_limit == 0 || m_open < m_limit; });
        ++m_inUse;
        // An idle connection that the database closed meanwhile (a restart, a failover) is
        // dropped here rather than failing the call that takes it.
        while (!m_idle.empty()) {
            std::unique_ptr<Database> db = std::move(m_idle.back());
            m_idle.pop_back();
            if (db->IsUsable()) {
                return Lease(*this, std::move(db));
            }
            --m_open;
        }
        ++m_open;
    }
    try {
        return Lease(*this, m_factory());
    } catch (...) {
        Return(nullptr);
        throw;
    }
}

void ConnectionPool::Ping() {
    // Reads the schema too, so a SQLite file that went away does not pass.
    Acquire()->Query("SELECT 1 FROM FILIAL WHERE 1 = 0");
}

void ConnectionPool::Return(std::unique_ptr<Database> db) {
    --m_inUse;
    {
        std::lock_guard lock(m_mutex);
        if (db && db->IsUsable()) {
            m_idle.push_back(std::move(db));
        } else {
            --m_open;  // a lost connection leaves room for a new one
        }
    }
    m_returned.notify_one();
}

}  // namespace appserver::db
