#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "appserver/db/database.h"
#include "appserver/db/engines.h"

// One PostgreSQL connection: its session settings, its statements and its errors.
namespace appserver::db::pg {

struct ClearResult {
    void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

// The columns of a statement as the server describes them.
struct Columns {
    std::vector<Oid> types;
    std::vector<std::string> names;
};

struct Statement {
    std::string name;
    std::optional<Columns> columns;  // asked of the server at the first Scan
    bool binary = false;             // every column has a binary form read here
};

// A COPY TO STDOUT whose rows are still arriving: the connection runs one command at a time,
// so before the next one the COPY takes in the rest of its data.
class PendingCopy {
public:
    virtual void Hold() = 0;

protected:
    ~PendingCopy() = default;
};

// Our statements mark their parameters with '?': each one outside quotes becomes
// `parameter(i)`, numbered from 0.
std::string ReplacePlaceholders(const std::string& sql,
                                const std::function<std::string(std::size_t)>& parameter);

class Connection final {
public:
    // Refuses a URL that carries a password.
    Connection(const std::string& conninfo, const OpenOptions& options);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    PGconn* Handle() const { return m_conn; }
    // Whether statements are prepared once and kept by name.
    bool Prepares() const { return m_prepare; }
    bool IsUsable() const;
    // Safe from another thread: a cancel request for the statement under way, and the
    // interruption's error for every later one (Database::Interrupt).
    void Interrupt(ErrorKind kind) noexcept;
    void ThrowIfInterrupted() const { m_interruption.ThrowIfSet(); }

    // The pending COPY, whose rest Free takes in; null when none.
    PendingCopy* Pending() const { return m_pending; }
    void SetPending(PendingCopy* copy) { m_pending = copy; }
    // Lets a pending COPY take in the rest of its data, so that the connection can run the
    // next command.
    void Free();

    // Statements without parameters, separated by ';'.
    void Exec(const std::string& sql);
    // The statement with its parameters, prepared once per connection (or sent with its
    // parameters each time, without prepared statements).
    Result Run(const std::string& sql, const Params& params);
    // The prepared statement with its columns, asked of the server once.
    const Statement& Described(const std::string& sql);
    // The value as a literal of the statement's text, quoted where it is a text.
    std::string Literal(const Param& value) const;

    // Throws the server's error, if the result holds one, as a DbError of its kind.
    void Check(PGresult* result) const;

private:
    Statement& Prepared(const std::string& sql);

    PGconn* m_conn = nullptr;
    PGcancel* m_cancel = nullptr;
    Interruption m_interruption;
    bool m_prepare;
    std::unordered_map<std::string, Statement> m_statements;
    PendingCopy* m_pending = nullptr;
};

}  // namespace appserver::db::pg
