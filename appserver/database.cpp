#include "appserver/database.h"

#include <chrono>
#include <random>
#include <thread>

#include "appserver/engines.h"

namespace appserver::db {

std::unique_ptr<Database> Open(const std::string& url) {
    constexpr std::string_view kSqlite = "sqlite:";
    if (url.starts_with(kSqlite)) {
        std::string path = url.substr(kSqlite.size());
        if (path.empty()) {
            throw DbError(ErrorKind::Other, "sqlite: URL without a file path");
        }
        return OpenSqlite(path);
    }
    if (url.starts_with("postgresql://") || url.starts_with("postgres://")) {
        return OpenPostgres(url);
    }
    throw DbError(ErrorKind::Other,
                  "unknown database URL (expected sqlite:PATH or postgresql://...)");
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
        // A random pause keeps the writers that collided from colliding again.
        std::uniform_int_distribution<int> pause(1, 5 * attempt);
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    }
}

ConnectionPool::Lease ConnectionPool::Acquire() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_idle.empty()) {
            std::unique_ptr<Database> db = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(db));
        }
    }
    return Lease(*this, m_factory());
}

void ConnectionPool::Return(std::unique_ptr<Database> db) {
    if (db && db->IsUsable()) {
        std::lock_guard lock(m_mutex);
        m_idle.push_back(std::move(db));
    }
}

}  // namespace appserver::db
