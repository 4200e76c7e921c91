#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "common/decimal.h"

namespace appserver::db {

// Numbers are read, summed and kept with six places at most: the cost's, the finest figure.
// Kept balances and SQLite's exact sums hold them as millionths in 64 bits.
inline constexpr int kNumberPlaces = 6;

// An exact number for a NUMERIC column, rounded half away from zero to the places the
// column keeps. Handed to the database as a number, not as text it must parse.
struct Numeric {
    common::Decimal value;
    int places = kNumberPlaces;
};
using Param = std::variant<std::nullptr_t, std::string, std::int64_t, Numeric>;
using Params = std::vector<Param>;

enum class ErrorKind {
    Busy,         // the database stayed locked by another writer, or a statement ran out of time
    Conflict,     // unique violation, serialization failure or deadlock: worth a retry
    Unavailable,  // the database cannot be reached, or this one no longer takes writes
    TimedOut,     // the work ran past its deadline and was interrupted
    Stopping,     // the server is stopping and interrupted the work
    Other,
};

class DbError final : public std::runtime_error {
public:
    DbError(ErrorKind kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind) {}
    ErrorKind Kind() const { return m_kind; }

private:
    ErrorKind m_kind;
};

// What a message about a number out of range says of the range: common::Decimal's.
inline constexpr const char* kNumberRange = "(o servidor guarda até ±9223372036854,775807)";

// A stored value that RowView::Number gave nothing for, at `place` ("MOVESTOQUE.QTMOVIMENTO
// da linha IDMOVESTOQUE 17"): "<place>: valor fora do intervalo '<value>' (...)" for a number
// beyond what the server holds, "<place>: valor inválido '<value>'" for anything else.
DbError StoredNumberError(const std::string& place, std::string_view value);

// One row of a result: of a Scan, valid while the callback runs, or of a Query's Rows. Values
// are read in place, numbers as numbers, without a text per cell.
class RowView {
public:
    virtual int ColumnCount() const = 0;
    virtual bool IsNull(int column) const = 0;
    // Empty for NULL.
    virtual std::string_view Text(int column) const = 0;
    // An integer column; a value that is no integer fails with DbError.
    virtual std::int64_t Integer(int column) const = 0;
    // A NUMERIC column exactly, rounded half away from zero to `places` decimals; nullopt
    // when it holds no number in range.
    virtual std::optional<common::Decimal> Number(int column, int places) const = 0;

protected:
    ~RowView() = default;
};

// The rows of a Query, held whole, each one read as a Scan's row is. Moves, never copies.
class Rows final {
public:
    // What an engine keeps of a result.
    class Held {
    public:
        virtual ~Held() = default;
        virtual std::size_t Size() const = 0;
        virtual const RowView& Row(std::size_t row) const = 0;
    };

    class Iterator final {
    public:
        Iterator(const Held* held, std::size_t row) : m_held(held), m_row(row) {}
        const RowView& operator*() const { return m_held->Row(m_row); }
        Iterator& operator++() {
            ++m_row;
            return *this;
        }
        bool operator==(const Iterator& other) const { return m_row == other.m_row; }

    private:
        const Held* m_held;
        std::size_t m_row;
    };

    Rows() = default;
    explicit Rows(std::unique_ptr<const Held> held) : m_held(std::move(held)) {}

    std::size_t size() const { return m_held ? m_held->Size() : 0; }
    bool empty() const { return size() == 0; }
    const RowView& operator[](std::size_t row) const { return m_held->Row(row); }
    // Throws std::out_of_range past the last row.
    const RowView& at(std::size_t row) const;
    Iterator begin() const { return {m_held.get(), 0}; }
    Iterator end() const { return {m_held.get(), size()}; }

private:
    std::unique_ptr<const Held> m_held;
};

enum class Engine { Sqlite, Postgres };
enum class TransactionKind { Read, Write };

// One connection, used by one thread at a time. Statements mark their parameters with '?'.
class Database {
public:
    virtual ~Database() = default;

    virtual Engine GetEngine() const = 0;
    // Statements without parameters or results, separated by ';' (schema scripts).
    virtual void ExecScript(const std::string& sql) = 0;
    // The whole result, for statements of a few rows.
    virtual Rows Query(const std::string& sql, const Params& params = {}) = 0;
    // Calls `each` for every row of the result, in order, without collecting them.
    virtual void Scan(const std::string& sql, const Params& params,
                      const std::function<void(const RowView& row)>& each) = 0;
    // The number of rows changed.
    virtual std::int64_t Execute(const std::string& sql, const Params& params = {}) = 0;
    // Many rows into one table in bulk (COPY on PostgreSQL, prepared inserts of many rows
    // each on SQLite): `next` fills the values of the next row, in the order of `columns`,
    // and returns false when there are no more. `row` may hold an earlier row's values, so
    // that assigning texts reuses their storage.
    virtual void InsertRows(const std::string& table, const std::vector<std::string>& columns,
                            const std::function<bool(Params& row)>& next) = 0;

    // Read: one consistent snapshot. Write: holds the write lock (SQLite) or runs in a
    // snapshot whose rows another writer changed fail with a Conflict (PostgreSQL); the
    // unique indexes keep what two writers must not both do.
    virtual void Begin(TransactionKind kind) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;
    // False once the connection is lost, also when the database closed it while it lay idle,
    // once it was interrupted, and while a transaction is open; the pool drops it.
    virtual bool IsUsable() const = 0;
    // From another thread, while the connection's own one works: ends the statement under way,
    // a wait for a lock included, and fails every later statement but Rollback, each with a
    // DbError of `kind`. The connection is not used again.
    virtual void Interrupt(ErrorKind kind) noexcept = 0;
    // Gives back the pages the connection keeps for its next statements (SQLite's page cache,
    // megabytes), for a caller about to hold a lot of memory of its own.
    virtual void ReleaseCache() {}

    // The month of a date column as "YYYY-MM".
    virtual std::string MonthOf(const std::string& column) const = 0;
    // Exact SUM of a NUMERIC column, each value taken with `places` decimals; NULL when no
    // value was summed.
    virtual std::string ExactSum(const std::string& column, int places) const = 0;
};

struct OpenOptions {
    // Named prepared statements live in one database session. Behind a pooler in transaction
    // mode (pgbouncer) each transaction may run in another session, where the names are
    // unknown or stand for another client's statements: there they must be off.
    bool preparedStatements = true;
    // How long a statement waits for a lock that another connection holds before it fails
    // as Busy: SQLite's busy timeout, PostgreSQL's lock_timeout.
    std::chrono::milliseconds lockTimeout{10'000};
    // PostgreSQL's statement_timeout: the longest a statement may run, its lock waits
    // included; zero for no limit. SQLite has none: its statements wait for nothing but the
    // lock.
    std::chrono::milliseconds statementTimeout{0};
};

// "sqlite:PATH" or "postgresql://user@host:port/dbname". A PostgreSQL URL must not carry a
// password: libpq takes it from PGPASSWORD or ~/.pgpass.
std::unique_ptr<Database> Open(const std::string& url, const OpenOptions& options = {});

// A transaction that rolls back unless committed.
class Transaction final {
public:
    Transaction(Database& db, TransactionKind kind);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void Commit();

private:
    Database& m_db;
    bool m_open = true;
};

// Runs `work` in a write transaction that `work` commits, again from the start when a
// concurrent writer got in the way (a few times, then the error stands). A busy database is
// not retried here: the busy timeout has waited already.
void RunWriting(Database& db, const std::function<void(Transaction&)>& work);

// Connections for the server's worker threads: one is lent per request and comes back
// when the lease ends. With a limit, at most that many are open at once and a request waits
// for one to come back; without one (0), there are as many as requests at the same time.
// A thread of the pool's own interrupts the work of a lease that passes its deadline, and all
// work soon after a stop.
class ConnectionPool final {
public:
    using Factory = std::function<std::unique_ptr<Database>()>;
    using Clock = std::chrono::steady_clock;

private:
    // A lease's connection while it is lent, as the watchdog sees it. Under the mutex.
    struct Work {
        Database* db;
        std::optional<Clock::time_point> deadline;
        bool interrupted = false;
        bool interrupting = false;  // Interrupt runs outside the mutex
    };

public:
    class Lease final {
    public:
        ~Lease() { m_pool.Return(std::move(m_db), m_work); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Database& operator*() const { return *m_db; }
        Database* operator->() const { return m_db.get(); }

    private:
        friend class ConnectionPool;
        Lease(ConnectionPool& pool, std::unique_ptr<Database> db, std::list<Work>::iterator work)
            : m_pool(pool), m_db(std::move(db)), m_work(work) {}

        ConnectionPool& m_pool;
        std::unique_ptr<Database> m_db;
        std::list<Work>::iterator m_work;
    };

    explicit ConnectionPool(Factory factory, std::size_t limit = 0);
    ~ConnectionPool();
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    // A connection for work that must be done by `deadline`, if one is given: past it, the
    // work is interrupted (ErrorKind::TimedOut), and a wait for a connection ends there too.
    Lease Acquire(std::optional<Clock::time_point> deadline = std::nullopt);

    // For a stop: the work under way may go on for `grace`; then it is interrupted
    // (ErrorKind::Stopping), and a request for a connection after that fails at once.
    void Stop(std::chrono::milliseconds grace);

    // Connections lent out now.
    std::size_t InUse() const { return m_inUse; }
    // Throws DbError when the database does not answer a trivial query.
    void Ping();

private:
    void Return(std::unique_ptr<Database> db, std::list<Work>::iterator work);
    void GiveBack(std::unique_ptr<Database> db);
    // The watchdog's thread.
    void Watch();

    Factory m_factory;
    std::size_t m_limit;
    std::mutex m_mutex;
    std::condition_variable m_returned;
    std::size_t m_open = 0;
    std::vector<std::unique_ptr<Database>> m_idle;
    std::atomic<std::size_t> m_inUse{0};
    std::list<Work> m_working;
    std::condition_variable m_watch;  // a deadline came, or the pool closes
    std::condition_variable m_interrupted;
    std::optional<Clock::time_point> m_stopAt;
    bool m_closing = false;
    std::thread m_watchdog;
};

}  // namespace appserver::db
