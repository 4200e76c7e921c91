/*
 * Writes to the test database through sqlite3 or libpq directly, the URL's prefix deciding which.
 * The constructor leaves just one handle of Impl set, and Run picks the engine by it; Copy needs
 * the PostgreSQL one. Each PGresult is freed, by PostgresOutcome or by a PQclear on the spot.
 */
#include "peer.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <stdexcept>

namespace testing_support {

struct Peer::Impl {
    sqlite3* sqlite = nullptr;
    PGconn* pg = nullptr;

    // Takes ownership of the result: the error fields point into it, so their text is copied
    // before PQclear.
    std::string PostgresOutcome(PGresult* result) const {
        const ExecStatusType status = PQresultStatus(result);
        std::string outcome;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            // An error raised by libpq itself, such as a lost connection, has no SQLSTATE and
            // reads "?".
            const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
            const char* message = PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY);
            outcome =
                std::string(state ? state : "?") + " " + (message ? message : PQerrorMessage(pg));
        }
        PQclear(result);
        return outcome;
    }
};

Peer::Peer(const TestDatabase& database) : m_impl(std::make_unique<Impl>()) {
    const std::string& url = database.Url();
    if (url.starts_with("sqlite:")) {
        // Without SQLITE_OPEN_CREATE a missing file is an error, not a new empty database.
        if (sqlite3_open_v2(url.substr(7).c_str(), &m_impl->sqlite, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
            throw std::runtime_error("peer cannot open " + url);
        }
        sqlite3_busy_timeout(m_impl->sqlite, 10000);
    } else {
        m_impl->pg = PQconnectdb(url.c_str());
        if (PQstatus(m_impl->pg) != CONNECTION_OK) {
            throw std::runtime_error("peer cannot connect: " +
                                     std::string(PQerrorMessage(m_impl->pg)));
        }
    }
}

Peer::~Peer() {
    // Both calls accept null, so the handle that was not opened needs no check.
    sqlite3_close_v2(m_impl->sqlite);
    PQfinish(m_impl->pg);
}

std::string Peer::Run(const std::string& sql) {
    if (m_impl->sqlite != nullptr) {
        if (sqlite3_exec(m_impl->sqlite, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK) {
            return "";
        }
        return std::to_string(sqlite3_extended_errcode(m_impl->sqlite)) + " " +
               sqlite3_errmsg(m_impl->sqlite);
    }
    return m_impl->PostgresOutcome(PQexec(m_impl->pg, sql.c_str()));
}

std::string Peer::Copy(const std::vector<std::string>& rows) {
    PGresult* started =
        PQexec(m_impl->pg,
               "COPY MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
               " VRMOVIMENTO) FROM STDIN");
    if (PQresultStatus(started) != PGRES_COPY_IN) {
        return m_impl->PostgresOutcome(started);
    }
    PQclear(started);
    for (const std::string& row : rows) {
        const std::string line = row + "\n";
        PQputCopyData(m_impl->pg, line.data(), static_cast<int>(line.size()));
    }
    // A null message ends the COPY normally; the server's verdict on the rows comes only after
    // this.
    PQputCopyEnd(m_impl->pg, nullptr);
    std::string outcome = m_impl->PostgresOutcome(PQgetResult(m_impl->pg));
    // libpq takes no new command until PQgetResult has returned null.
    while (PGresult* rest = PQgetResult(m_impl->pg)) {
        PQclear(rest);
    }
    return outcome;
}

}  // namespace testing_support
