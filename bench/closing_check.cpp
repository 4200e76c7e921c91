#include "bench/closing_check.h"

#include <httplib.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <cmath>
#include <stdexcept>

#include "bench/dataset.h"
#include "protocol/rpc.h"

namespace bench {
namespace {

using common::Month;

const char* const kReferenceSql =
    "SELECT CDPRODUTO, SUM(CASE WHEN TPMOVIMENTO = 'E' THEN QTMOVIMENTO ELSE 0 END),"
    " SUM(CASE WHEN TPMOVIMENTO = 'E' THEN VRMOVIMENTO ELSE 0 END),"
    " SUM(CASE WHEN TPMOVIMENTO = 'S' THEN QTMOVIMENTO ELSE 0 END) FROM MOVESTOQUE"
    " WHERE CDFILIAL = $1 AND DTMOVIMENTO >= $2 AND DTMOVIMENTO < $3 GROUP BY CDPRODUTO";

const char* const kFrozenSql =
    "SELECT F.CDPRODUTO, F.QTSALDOFIN, F.VRSALDOFIN, 0 FROM FECHACUSTOCTBL F"
    " JOIN LOTECTBL L ON L.IDLOTECTBL = F.IDLOTECTBL WHERE L.CDFILIAL = $1"
    " AND L.DTCOMPCTBL = $2 AND L.STATUS <> 'X' AND $3 = $3";

class SqliteReference final : public ReferenceQuery {
public:
    explicit SqliteReference(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            throw std::runtime_error("cannot open " + path);
        }
    }
    ~SqliteReference() override { sqlite3_close_v2(m_db); }

private:
    ReferenceTotals Totals(const char* sql, const std::string& branch, const std::string& from,
                           const std::string& to) override {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            throw std::runtime_error(sqlite3_errmsg(m_db));
        }
        sqlite3_bind_text(statement, 1, branch.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, from.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, to.c_str(), -1, SQLITE_TRANSIENT);
        ReferenceTotals totals;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            totals[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = {
                sqlite3_column_double(statement, 1), sqlite3_column_double(statement, 2),
                sqlite3_column_double(statement, 3)};
        }
        sqlite3_finalize(statement);
        return totals;
    }

    sqlite3* m_db = nullptr;
};

class PostgresReference final : public ReferenceQuery {
public:
    explicit PostgresReference(const std::string& url) : m_conn(PQconnectdb(url.c_str())) {
        if (PQstatus(m_conn) != CONNECTION_OK) {
            throw std::runtime_error(PQerrorMessage(m_conn));
        }
    }
    ~PostgresReference() override { PQfinish(m_conn); }

private:
    ReferenceTotals Totals(const char* sql, const std::string& branch, const std::string& from,
                           const std::string& to) override {
        const char* values[] = {branch.c_str(), from.c_str(), to.c_str()};
        PGresult* result = PQexecParams(m_conn, sql, 3, nullptr, values, nullptr, nullptr, 0);
        if (PQresultStatus(result) != PGRES_TUPLES_OK) {
            std::string message = PQresultErrorMessage(result);
            PQclear(result);
            throw std::runtime_error(message);
        }
        ReferenceTotals totals;
        for (int r = 0; r < PQntuples(result); ++r) {
            totals[PQgetvalue(result, r, 0)] = {std::atof(PQgetvalue(result, r, 1)),
                                                std::atof(PQgetvalue(result, r, 2)),
                                                std::atof(PQgetvalue(result, r, 3))};
        }
        PQclear(result);
        return totals;
    }

    PGconn* m_conn = nullptr;
};

bool Near(double a, double b, double tolerance) {
    return std::fabs(a - b) <= tolerance + 1e-12 * std::fabs(a);
}

std::string Post(httplib::Client& client, const proto::Request& request) {
    httplib::Result result = client.Post("/rpc/Lvx47520.rdmFechaCustMedCtbl",
                                         proto::EncodeRequest(request), "application/json");
    if (!result || result->status != 200) {
        throw std::runtime_error("GetFechamentos over HTTP failed");
    }
    return std::move(result->body);
}

std::string AnswerText(const std::string& body) {
    proto::Response response = proto::DecodeResponse(body);
    if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
        return error->message;
    }
    const auto* text = std::get_if<std::string>(&std::get<proto::Result>(response.outcome).answer);
    return text ? *text : "(no text)";
}

}  // namespace

ReferenceTotals ReferenceQuery::Run(Month month, const std::string& branch) {
    return Totals(kReferenceSql, branch, month.FirstDay().ToIso(), month.Next().FirstDay().ToIso());
}

std::map<std::string, ProductTotals> ReferenceQuery::FrozenClosing(Month month,
                                                                   const std::string& branch) {
    return Totals(kFrozenSql, branch, month.FirstDay().ToIso(), "");
}

std::unique_ptr<ReferenceQuery> ReferenceQuery::Open(const std::string& url) {
    if (url.starts_with("sqlite:")) {
        return std::make_unique<SqliteReference>(url.substr(7));
    }
    return std::make_unique<PostgresReference>(url);
}

struct ClosingClient::Impl {
    explicit Impl(int port) : client("127.0.0.1", port) {
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        client.set_read_timeout(600);
    }
    httplib::Client client;
    std::int64_t nextId = 1;
};

ClosingClient::ClosingClient(int port) : m_impl(std::make_unique<Impl>(port)) {}
ClosingClient::~ClosingClient() = default;

std::string ClosingClient::Closing(Month month, const std::string& branch) {
    return Post(m_impl->client, {m_impl->nextId++,
                                 "GetFechamentos",
                                 {branch, proto::Date{month.FirstDay().ToSerial()},
                                  proto::Date{month.LastDay().ToSerial()}}});
}

std::string ClosingClient::Generate(Month month, const std::string& code) {
    return AnswerText(Post(m_impl->client, {m_impl->nextId++,
                                            "GeraLote",
                                            {proto::TextRef{kCompany}, std::string(kBranch),
                                             proto::Date{month.FirstDay().ToSerial()}, code}}));
}

std::string ClosingClient::Cancel(Month month, const std::string& code) {
    return AnswerText(Post(m_impl->client, {m_impl->nextId++,
                                            "DesfasLote",
                                            {proto::TextRef{kCompany}, std::string(kBranch),
                                             proto::Date{month.FirstDay().ToSerial()},
                                             proto::Date{month.LastDay().ToSerial()}, code}}));
}

std::string CheckClosing(const std::string& body, const ReferenceTotals& reference,
                         const std::map<std::string, ProductTotals>* opening) {
    proto::Response response = proto::DecodeResponse(body);
    const auto* result = std::get_if<proto::Result>(&response.outcome);
    const auto* table = result ? std::get_if<proto::Table>(&result->answer) : nullptr;
    if (table == nullptr) {
        return "the answer is no table: " + body.substr(0, 200);
    }
    std::map<std::string, std::size_t> column;
    for (std::size_t c = 0; c < table->columns.size(); ++c) {
        column[table->columns[c].name] = c;
    }
    auto number = [&](const std::vector<proto::Cell>& row, const char* name) {
        return std::get<double>(row.at(column.at(name)));
    };
    std::size_t moved = 0;
    std::size_t openingOnly = 0;
    for (const std::vector<proto::Cell>& row : table->rows) {
        const std::string product = std::get<std::string>(row.at(column.at("CDPRODUTO")));
        const double qtIni = number(row, "QTSALDOINI");
        const double vrIni = number(row, "VRSALDOINI");
        const double qtIn = number(row, "QTTOTALENTR");
        const double vrIn = number(row, "VRTOTALENTR");
        const double qtOut = number(row, "QTTOTALSAID");
        if (!Near(qtIni + qtIn - qtOut, number(row, "QTSALDOFIN"), 5e-5) ||
            !Near(vrIni + vrIn - number(row, "VRSAIDAS"), number(row, "VRSALDOFIN"), 5e-3)) {
            return "the closing of " + product + " is not opening + inflows - outflows";
        }
        auto found = reference.find(product);
        const ProductTotals none;
        const ProductTotals& totals = found == reference.end() ? none : found->second;
        ++(found == reference.end() ? openingOnly : moved);
        if (!Near(qtIn, totals.qtIn, 5e-5) || !Near(vrIn, totals.vrIn, 5e-3) ||
            !Near(qtOut, totals.qtOut, 5e-5)) {
            return "the month's sums of " + product + " differ from the reference";
        }
        if (opening != nullptr) {
            auto previous = opening->find(product);
            const ProductTotals& open = previous == opening->end() ? none : previous->second;
            if (!Near(qtIni, open.qtIn, 5e-5) || !Near(vrIni, open.vrIn, 5e-3)) {
                return "the opening of " + product + " is not the previous month's closing";
            }
        }
    }
    if (moved != reference.size()) {
        return std::to_string(reference.size() - moved) + " products that moved are missing";
    }
    if (opening != nullptr) {
        std::size_t withBalance = 0;
        for (const auto& [product, balance] : *opening) {
            withBalance += !reference.contains(product) && (balance.qtIn != 0 || balance.vrIn != 0);
        }
        if (openingOnly != withBalance) {
            return "rows without movement: " + std::to_string(openingOnly) + ", expected " +
                   std::to_string(withBalance);
        }
    }
    return {};
}

}  // namespace bench
