/*
 * Runs transactions with retries and lends out a bounded number of connections under deadlines.
 * Acquire reserves a place, takes or opens a connection and enters it in m_working, where a
 * watchdog thread looks for leases that have run past their deadline or past the pool's stop time.
 * A returned connection leaves that list before it becomes idle, so an interrupt meant for one
 * lease does not strike the next.
 */
#include "appserver/db/database.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

namespace appserver::db {

// Meant for a value that has already failed to parse: whatever is not out of range is reported as
// invalid.
DbError StoredNumberError(const std::string& place, std::string_view value) {
    const bool outOfRange =
        common::Decimal::WhyNotParsed(value) == common::Decimal::ParseFailure::OutOfRange;
    return DbError(ErrorKind::Other,
                   place + (outOfRange ? ": valor fora do intervalo '" : ": valor inválido '") +
                       std::string(value) +
                       (outOfRange ? std::string("' ") + kNumberRange : std::string("'")));
}

// An index equal to size() is refused too, so an empty result throws even for row 0.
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
    // If this throws, m_open stays true and the destructor rolls back.
    m_db.Commit();
    m_open = false;
}

// Only a Conflict is retried, and the eighth one reaches the caller. The work must commit by
// itself and bear being run again from the start. Unwinding destroys the transaction before the
// catch block, so no transaction is held during the pause.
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

// The thread starts during initialization, so the members Watch() uses must be declared before
// m_watchdog.
ConnectionPool::ConnectionPool(Factory factory, std::size_t limit)
    : m_factory(std::move(factory)), m_limit(limit), m_watchdog([this] { Watch(); }) {}

ConnectionPool::~ConnectionPool() {
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
    }
    m_watch.notify_one();
    m_watchdog.join();
}

// The deadline covers both the wait for a free place and the use of the lease afterwards. A limit
// of 0 means no limit.
ConnectionPool::Lease ConnectionPool::Acquire(std::optional<Clock::time_point> deadline) {
    std::unique_ptr<Database> db;
    {
        std::unique_lock lock(m_mutex);
        const auto available = [this] {
            return !m_idle.empty() || m_limit == 0 || m_open < m_limit;
        };
        if (!deadline) {
            m_returned.wait(lock, available);
        } else if (!m_returned.wait_until(lock, *deadline, available)) {
            throw DbError(ErrorKind::TimedOut, "nenhuma conexão livre no prazo");
        }
        if (m_stopAt && *m_stopAt <= Clock::now()) {
            throw DbError(ErrorKind::Stopping, "servidor parando");
        }
        ++m_inUse;
        // An idle connection that the database closed meanwhile (a restart, a failover) is
        // dropped here rather than failing the call that takes it.
        while (!db && !m_idle.empty()) {
            db = std::move(m_idle.back());
            m_idle.pop_back();
            if (!db->IsUsable()) {
                db.reset();
                --m_open;
            }
        }
        if (!db) {
            // m_open counts idle, lent and still opening connections. Taking the place here,
            // before the mutex is released, keeps other threads from exceeding the limit while the
            // factory runs.
            ++m_open;
        }
    }
    if (!db) {
        try {
            db = m_factory();
        } catch (...) {
            // Gives back the place reserved above and wakes a waiter that can use it.
            GiveBack(nullptr);
            throw;
        }
    }
    std::lock_guard lock(m_mutex);
    auto work = m_working.insert(m_working.end(), Work{db.get(), deadline});
    // The watchdog may be sleeping toward a later time, or with none at all, so it has to work out
    // its next wake-up again.
    if (deadline || m_stopAt) {
        m_watch.notify_one();
    }
    return Lease(*this, std::move(db), work);
}

void ConnectionPool::Stop(std::chrono::milliseconds grace) {
    {
        std::lock_guard lock(m_mutex);
        // The first call fixes the stop time; later calls neither extend nor shorten it.
        if (!m_stopAt) {
            m_stopAt = Clock::now() + grace;
        }
    }
    m_watch.notify_one();
}

void ConnectionPool::Ping() {
    // Reads the schema too, so a SQLite file that went away does not pass.
    Acquire()->Query("SELECT 1 FROM FILIAL WHERE 1 = 0");
}

void ConnectionPool::Return(std::unique_ptr<Database> db, std::list<Work>::iterator work) {
    {
        std::unique_lock lock(m_mutex);
        // Watch() uses this entry and its connection without the mutex while interrupting is set,
        // so neither may go away before then.
        m_interrupted.wait(lock, [&] { return !work->interrupting; });
        m_working.erase(work);
    }
    GiveBack(std::move(db));
}

void ConnectionPool::GiveBack(std::unique_ptr<Database> db) {
    --m_inUse;
    {
        std::lock_guard lock(m_mutex);
        if (db && db->IsUsable()) {
            m_idle.push_back(std::move(db));
        } else {
            --m_open;  // a lost connection leaves room for a new one
        }
    }
    // One return frees one place, even when the connection was dropped, so waking one waiter is
    // enough.
    m_returned.notify_one();
}

// Interrupting may take a while (PostgreSQL's cancel request is a connection of its own), so it
// runs outside the mutex; the lease waits for it before its connection goes back.
void ConnectionPool::Watch() {
    std::unique_lock lock(m_mutex);
    while (!m_closing) {
        const Clock::time_point now = Clock::now();
        const bool stopped = m_stopAt && *m_stopAt <= now;
        std::optional<Clock::time_point> next;
        // Once stopped there is no later time to wait for: each lease not yet interrupted is due
        // at once.
        if (!stopped) {
            next = m_stopAt;
        }
        Work* due = nullptr;
        ErrorKind why = ErrorKind::Stopping;
        for (Work& work : m_working) {
            if (work.interrupted) {
                continue;
            }
            if (stopped) {
                due = &work;
                break;
            }
            if (!work.deadline) {
                continue;
            }
            if (*work.deadline <= now) {
                due = &work;
                why = ErrorKind::TimedOut;
                break;
            }
            // Keeps the earliest time ahead: with a stop in 10 s and deadlines in 7 s and 4 s, the
            // thread sleeps 4 s.
            next = std::min(next.value_or(*work.deadline), *work.deadline);
        }
        if (due) {
            // Marking it interrupted makes later passes skip it, so a lease is interrupted once.
            // The loop then scans from the beginning, since the list may have changed while the
            // mutex was free.
            due->interrupted = due->interrupting = true;
            lock.unlock();
            due->db->Interrupt(why);
            lock.lock();
            due->interrupting = false;
            m_interrupted.notify_all();
        } else if (next) {
            m_watch.wait_until(lock, *next);
        } else {
            m_watch.wait(lock);
        }
    }
}

}  // namespace appserver::db
