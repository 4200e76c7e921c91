/*
 * Implements the Database interface over a single pg::Connection, which all its methods share.
 * Statements and transaction commands go through Exec and Run, which throw on failure, while reads
 * and bulk inserts are passed to the pg functions. Query holds the whole result, whereas Scan
 * hands rows to a callback. Rollback alone talks to libpq directly, because it has to work after
 * an interruption and must not throw.
 */
#include <libpq-fe.h>

#include "appserver/db/engines.h"
#include "appserver/db/postgres_bulk_insert.h"
#include "appserver/db/postgres_connection.h"
#include "appserver/db/postgres_results.h"
#include "common/number.h"

namespace appserver::db {
namespace {

class PostgresDatabase final : public Database {
public:
    PostgresDatabase(const std::string& conninfo, const OpenOptions& options)
        : m_connection(conninfo, options) {}

    Engine GetEngine() const override { return Engine::Postgres; }

    void ExecScript(const std::string& sql) override { m_connection.Exec(sql); }

    Rows Query(const std::string& sql, const Params& params) override {
        return pg::Query(m_connection, sql, params);
    }

    void Scan(const std::string& sql, const Params& params,
              const std::function<void(const RowView& row)>& each) override {
        pg::Scan(m_connection, sql, params, each);
    }

    std::int64_t Execute(const std::string& sql, const Params& params) override {
        pg::Result result = m_connection.Run(sql, params);
        // The view points into the result, which must stay alive until the count is parsed. An
        // UPDATE of three rows gives "3"; a command without a count, such as CREATE TABLE, gives
        // an empty string and so 0.
        const std::string_view changed = PQcmdTuples(result.get());
        if (changed.empty()) {
            return 0;
        }
        if (std::optional<std::int64_t> count = common::ParseInt64(changed)) {
            return *count;
        }
        throw DbError(ErrorKind::Other, "número de linhas inválido: " + std::string(changed));
    }

    void InsertRows(const std::string& table, const std::vector<std::string>& columns,
                    const std::function<bool(Params& row)>& next) override {
        pg::InsertRows(m_connection, table, columns, next);
    }

    void Begin(TransactionKind kind) override {
        // Writers need no predicate locks: the unique indexes of LOTECTBL refuse a second
        // live batch, and a row another writer changed meanwhile fails with 40001. So
        // writers on different branches never conflict, as SERIALIZABLE's page and table
        // locks made them do.
        m_connection.Exec(kind == TransactionKind::Write
                              ? "BEGIN ISOLATION LEVEL REPEATABLE READ"
                              : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    }
    // If an interruption is already set, Exec throws before COMMIT is sent, and the transaction
    // stays open for Rollback.
    void Commit() override { m_connection.Exec("COMMIT"); }
    // Also after an interruption, whose cancel request may reach the rollback itself: then once
    // more.
    void Rollback() noexcept override {
        // A COPY still under way has to be read to its end before the server takes a ROLLBACK.
        m_connection.Free();
        // An idle connection is sent nothing. A lost one reports an unknown status and not idle,
        // so the limit of two tries ends the loop.
        for (int tries = 0; tries < 2 && PQtransactionStatus(m_connection.Handle()) != PQTRANS_IDLE;
             ++tries) {
            PQclear(PQexec(m_connection.Handle(), "ROLLBACK"));
        }
    }
    bool IsUsable() const override { return m_connection.IsUsable(); }
    void Interrupt(ErrorKind kind) noexcept override { m_connection.Interrupt(kind); }

    // The date 2024-03-15 gives '2024-03', which also sorts by time as text.
    std::string MonthOf(const std::string& column) const override {
        return "to_char(" + column + ", 'YYYY-MM')";
    }
    // PostgreSQL sums integer and numeric columns exactly, so the second argument goes unused.
    std::string ExactSum(const std::string& column, int) const override {
        return "SUM(" + column + ")";
    }

private:
    pg::Connection m_connection;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& conninfo, const OpenOptions& options) {
    return std::make_unique<PostgresDatabase>(conninfo, options);
}

}  // namespace appserver::db
