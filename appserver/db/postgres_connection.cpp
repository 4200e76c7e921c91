/*
 * Keeps one libpq session ready for statements and turns its failures into DbError kinds. Exec and
 * Run check for an interruption and have a pending COPY take in its data before they send
 * anything, then hand the result to Check. With prepared statements on, Run goes through Prepared,
 * which caches by SQL text, and Described adds the column types that decide whether rows can be
 * read in binary. Interrupt may arrive from another thread and shares the interruption state and
 * the cancel handle with the rest.
 */
#include "appserver/db/postgres_connection.h"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "appserver/db/postgres_binary.h"

namespace appserver::db::pg {
namespace {

// Takes the place of libpq's default processor, which prints notices to stderr.
void IgnoreNotice(void*, const char*) {}

// libpq numbers its parameters $1, $2, ...
std::string NumberedPlaceholders(const std::string& sql) {
    // The callback counts from 0 and PostgreSQL from 1, hence the i + 1.
    return ReplacePlaceholders(sql, [](std::size_t i) { return "$" + std::to_string(i + 1); });
}

// PQconninfoParse reports what the string itself sets, without environment defaults, so a password
// from PGPASSWORD does not count here. An empty password counts as none.
bool HasPassword(const std::string& conninfo) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (options == nullptr) {
        // The message is copied before PQfreemem releases it. libpq may leave it null, for
        // instance when out of memory, and then the fixed text stands in.
        std::string message = error ? error : "invalid PostgreSQL URL";
        PQfreemem(error);
        throw DbError(ErrorKind::Other, message);
    }
    bool found = false;
    for (PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
        if (std::strcmp(option->keyword, "password") == 0 && option->val != nullptr &&
            option->val[0] != '\0') {
            found = true;
        }
    }
    PQconninfoFree(options);
    return found;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// libpq says that the certificate did not verify, not what that means with verify-full.
std::string CertificateHint(const std::string& message) {
    // Other failures get an empty hint, so the caller can append the result unconditionally.
    if (message.find("certificate verify failed") == std::string::npos) {
        return {};
    }
    return " (the database server's certificate is not from the authority of sslrootcert, or "
           "is out of its validity)";
}

}  // namespace

// "a = ? AND b = '?'" numbered from $1 becomes "a = $1 AND b = '?'". A doubled quote inside a text
// flips the flag twice, so the text after it still counts as quoted. What the callback returns is
// appended without being scanned again, so a '?' inside an inserted value stays as it is.
std::string ReplacePlaceholders(const std::string& sql,
                                const std::function<std::string(std::size_t)>& parameter) {
    std::string out;
    out.reserve(sql.size() + 16);
    bool quoted = false;
    std::size_t next = 0;
    for (char c : sql) {
        if (c == '\'') {
            quoted = !quoted;
        }
        if (c == '?' && !quoted) {
            out += parameter(next++);
        } else {
            out += c;
        }
    }
    return out;
}

Connection::Connection(const std::string& conninfo, const OpenOptions& options)
    : m_prepare(options.preparedStatements) {
    if (HasPassword(conninfo)) {
        throw DbError(ErrorKind::Other,
                      "the database URL must not carry a password; use PGPASSWORD or "
                      "~/.pgpass");
    }
    m_conn = PQconnectdb(conninfo.c_str());
    if (PQstatus(m_conn) != CONNECTION_OK) {
        // PQerrorMessage points into the connection, so the text is copied before PQfinish. The
        // connection is closed here because a constructor that throws gets no destructor call.
        std::string message = PQerrorMessage(m_conn);
        PQfinish(m_conn);
        throw DbError(ErrorKind::Unavailable, "cannot connect to PostgreSQL: " + Trimmed(message) +
                                                  CertificateHint(message));
    }
    // Taken once while no other thread can see the connection, so that Interrupt need not touch
    // m_conn.
    m_cancel = PQgetCancel(m_conn);
    PQsetNoticeProcessor(m_conn, IgnoreNotice, nullptr);
    PQsetClientEncoding(m_conn, "UTF8");
    // A lock held elsewhere (VACUUM FULL, ALTER TABLE) would otherwise hold the statement,
    // its connection and its thread for as long as it lasts.
    Exec("SET DateStyle TO ISO, YMD; SET lock_timeout = " +
         std::to_string(options.lockTimeout.count()) +
         "; SET statement_timeout = " + std::to_string(options.statementTimeout.count()));
}

// Ending the session drops its prepared statements too, so the names in m_statements need no
// cleanup on the server.
Connection::~Connection() {
    PQfreeCancel(m_cancel);
    PQfinish(m_conn);
}

void Connection::Free() {
    if (PendingCopy* pending = m_pending) {
        // Hold reads the connection to the end of the COPY. Clearing m_pending afterwards tells
        // the stream that its remaining rows are in its own queue and that the connection may now
        // serve someone else.
        pending->Hold();
        m_pending = nullptr;
    }
}

void Connection::Exec(const std::string& sql) {
    ThrowIfInterrupted();
    Free();
    // PQexec stops at the first statement that fails and returns the last result it got, so one
    // Check covers the whole script.
    Result result(PQexec(m_conn, sql.c_str()));
    Check(result.get());
}

Result Connection::Run(const std::string& sql, const Params& params) {
    ThrowIfInterrupted();
    Free();
    // Sized up front so that the strings do not move while values points into them. Text
    // parameters are not copied: their pointers lead into params, which outlives the call. An
    // entry that matches no branch below stays a null pointer, which libpq sends as SQL NULL.
    std::vector<std::string> texts(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (const auto* text = std::get_if<std::string>(&params[i])) {
            values[i] = text->c_str();
        } else if (const auto* number = std::get_if<std::int64_t>(&params[i])) {
            texts[i] = std::to_string(*number);
            values[i] = texts[i].c_str();
        } else if (const auto* numeric = std::get_if<Numeric>(&params[i])) {
            texts[i] = numeric->value.ToString(numeric->places);
            values[i] = texts[i].c_str();
        }
    }
    // No parameter types are given, so the server infers them from the statement. The final 0 asks
    // for the result in text form, which TextRow reads.
    Result result(m_prepare ? PQexecPrepared(m_conn, Prepared(sql).name.c_str(),
                                             static_cast<int>(params.size()), values.data(),
                                             nullptr, nullptr, 0)
                            : PQexecParams(m_conn, NumberedPlaceholders(sql).c_str(),
                                           static_cast<int>(params.size()), nullptr, values.data(),
                                           nullptr, nullptr, 0));
    Check(result.get());
    return result;
}

// Each statement is parsed and planned once per connection.
Statement& Connection::Prepared(const std::string& sql) {
    // The key is the SQL with its '?' marks, as callers pass it. Neither this method nor Described
    // frees the connection of a pending COPY, so callers do that first, as Run and Scan do.
    auto found = m_statements.find(sql);
    if (found != m_statements.end()) {
        return found->second;
    }
    // Entries are not removed, so the size gives a fresh number: lvx1, then lvx2. A failed
    // PQprepare throws before the emplace, and the next statement takes the same name, which the
    // server did not keep.
    std::string name = "lvx" + std::to_string(m_statements.size() + 1);
    Result prepared(PQprepare(m_conn, name.c_str(), NumberedPlaceholders(sql).c_str(), 0, nullptr));
    Check(prepared.get());
    return m_statements.emplace(sql, Statement{std::move(name), std::nullopt}).first->second;
}

const Statement& Connection::Described(const std::string& sql) {
    Statement& statement = Prepared(sql);
    if (!statement.columns) {
        Result described(PQdescribePrepared(m_conn, statement.name.c_str()));
        Check(described.get());
        Columns columns;
        for (int c = 0; c < PQnfields(described.get()); ++c) {
            columns.types.push_back(PQftype(described.get(), c));
            columns.names.emplace_back(PQfname(described.get(), c));
        }
        // all_of is true for an empty list, so a statement without columns, such as a plain
        // INSERT, is ruled out first. One column without a binary reader sends the whole statement
        // down the text path.
        statement.binary =
            !columns.types.empty() && std::all_of(columns.types.begin(), columns.types.end(),
                                                  [](Oid type) { return ReadsInBinary(type); });
        // Set last, after every step that can throw, so a failed description is asked for again.
        // An empty list still counts as described, unlike nullopt.
        statement.columns = std::move(columns);
    }
    return statement;
}

std::string Connection::Literal(const Param& value) const {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return std::to_string(*number);
    }
    if (const auto* numeric = std::get_if<Numeric>(&value)) {
        return numeric->value.ToString(numeric->places);
    }
    const auto* text = std::get_if<std::string>(&value);
    if (text == nullptr) {
        return "NULL";
    }
    // PQescapeLiteral adds the surrounding quotes itself and needs the connection for its
    // encoding: d'água becomes 'd''água'. It returns null on failure, with the reason in the
    // connection.
    char* quoted = PQescapeLiteral(m_conn, text->c_str(), text->size());
    if (quoted == nullptr) {
        throw DbError(ErrorKind::Other, Trimmed(PQerrorMessage(m_conn)));
    }
    std::string literal = quoted;
    PQfreemem(quoted);
    return literal;
}

void Connection::Check(PGresult* result) const {
    // A null result reads as PGRES_FATAL_ERROR, so it ends in the throw below with the
    // connection's message. PGRES_COPY_OUT would throw as well, which is why Scan tests for it
    // before calling here.
    ExecStatusType status = PQresultStatus(result);
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        return;
    }
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    // Errors raised by libpq itself carry no SQLSTATE. The code is then empty, matches none of the
    // cases, and the state of the connection decides.
    std::string code = state ? state : "";
    ErrorKind kind = ErrorKind::Other;
    // Once the work was interrupted, whatever failed failed for that.
    if (std::optional<ErrorKind> interrupted = m_interruption.Kind()) {
        // Comes first because a cancelled statement fails with 57014, which would otherwise be
        // taken for a timeout and reported as Busy.
        kind = *interrupted;
    } else if (code == "40001" || code == "40P01" || code == "23505") {
        kind = ErrorKind::Conflict;
    } else if (code == "55P03" || code == "57014") {  // lock or statement timeout
        kind = ErrorKind::Busy;
    } else if (PQstatus(m_conn) == CONNECTION_BAD || code.starts_with("08") || code == "57P01" ||
               code == "57P02" || code == "57P03" || code == "25006") {
        // The connection was lost or ended by a shutdown, the server is starting or
        // stopping, or a write reached a replica because the leader moved.
        kind = ErrorKind::Unavailable;
    }
    std::string message = result ? PQresultErrorMessage(result) : PQerrorMessage(m_conn);
    throw DbError(kind, Trimmed(message));
}

// Between transactions the server sends nothing unasked unless it is ending the session
// (a shutdown, a failover): its error, then the end of the stream.
bool Connection::IsUsable() const {
    // A poll with timeout 0 returns at once. Any event, be it data or a hang-up, makes the result
    // nonzero and the connection unusable.
    pollfd socket{PQsocket(m_conn), POLLIN, 0};
    return PQstatus(m_conn) == CONNECTION_OK && PQtransactionStatus(m_conn) == PQTRANS_IDLE &&
           !m_interruption.Kind() && ::poll(&socket, 1, 0) == 0;
}

void Connection::Interrupt(ErrorKind kind) noexcept {
    // Set before the cancel goes out, so that when the statement fails Check already finds the
    // kind. If the cancel does not get through, the next Exec or Run still stops at
    // ThrowIfInterrupted.
    m_interruption.Set(kind);
    char error[256];
    if (m_cancel != nullptr) {
        PQcancel(m_cancel, error, sizeof error);
    }
}

}  // namespace appserver::db::pg
