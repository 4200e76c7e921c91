/*
 * Gives the appserver tests their surroundings: databases, rows to fill them with, an in-process
 * server and a client for it. A test creates a TestDatabase, writes rows through a connection from
 * Open(), passes the URL to ServerUnderTest and sends calls to its port with RpcClient. PostgreSQL
 * databases share one cluster per process, started by the first request for one, while each SQLite
 * database lives in a temporary directory of its own.
 */
#include "support.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "appserver/db/schema.h"
#include "appserver/http/monitoring.h"
#include "appserver/rpc/service.h"
#include "common/calendar.h"
#include "tests/support/pg_server.h"

namespace testing_support {

using namespace appserver;
using common::Date;

namespace {

// One throw-away cluster for the whole run, started on first use and removed at exit.
// Missing server programs make it unavailable; a cluster that fails to start is an error.
class PostgresCluster final {
public:
    static PostgresCluster* Get(std::string* reason) {
        static std::once_flag once;
        static std::unique_ptr<PostgresCluster> cluster;
        static std::string unavailable;
        static std::string failure;
        // The exception is caught and kept as text because call_once leaves its flag unset when
        // the callable throws, and the next test would then start a cluster again. With the text
        // stored, later callers get the same error without a second attempt.
        std::call_once(once, [] {
            try {
                std::unique_ptr<lvx::test::PgServer> server =
                    lvx::test::PgServer::Start(unavailable);
                if (server) {
                    // The constructor is private, so make_unique cannot reach it.
                    cluster.reset(new PostgresCluster(std::move(server)));
                }
            } catch (const std::runtime_error& e) {
                failure = e.what();
            }
        });
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        *reason = unavailable;
        return cluster.get();
    }

    // Each call creates another database, the first being lvx_test_1. CREATE DATABASE needs a
    // connection to a database that already exists, hence the one to `postgres`.
    std::string NewDatabaseUrl() {
        std::string name = "lvx_test_" + std::to_string(++m_databases);
        std::unique_ptr<db::Database> admin = db::Open(Url("postgres"));
        admin->ExecScript("CREATE DATABASE " + name);
        return Url(name);
    }

private:
    explicit PostgresCluster(std::unique_ptr<lvx::test::PgServer> server)
        : m_server(std::move(server)) {}

    std::string Url(const std::string& database) const {
        return "postgresql://" + lvx::test::PgServer::User() +
               "@127.0.0.1:" + std::to_string(m_server->Port()) + "/" + database;
    }

    std::unique_ptr<lvx::test::PgServer> m_server;
    // Atomic, so that callers on different threads never get the same name.
    std::atomic<int> m_databases{0};
};

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lvx-appserver-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable buffer, and `pattern` holds the
    // real path afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    // The error_code overload reports a failed removal instead of throwing, and an exception
    // leaving a destructor would end the test run.
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::optional<TestDatabase> TestDatabase::Create(db::Engine engine, std::string* reason) {
    TestDatabase result;
    if (engine == db::Engine::Sqlite) {
        // Copies of a TestDatabase share the directory, which goes with the last of them. On this
        // path `reason` is left untouched.
        result.m_dir = std::make_shared<TempDir>();
        result.m_url = "sqlite:" + (result.m_dir->Path() / "company.db").string();
    } else {
        PostgresCluster* cluster = PostgresCluster::Get(reason);
        if (cluster == nullptr) {
            return std::nullopt;
        }
        result.m_url = cluster->NewDatabaseUrl();
    }
    CreateSchema(*result.Open());
    return result;
}

void AddBranch(db::Database& db, const std::string& code, const std::string& name,
               const std::string& company) {
    db.Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, ?)",
               {code, name, company});
}

void AddProduct(db::Database& db, const std::string& code, const std::string& name) {
    db.Execute("INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO) VALUES (?, ?)", {code, name});
}

// `type` is bound as a text of one character. Quantity and value stay texts up to the database, so
// "50.00" never passes through a double.
void AddMovement(db::Database& db, const std::string& branch, const std::string& product,
                 const std::string& date, char type, const std::string& qty,
                 const std::string& value) {
    db.Execute(
        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
        " VRMOVIMENTO) VALUES (?, ?, ?, ?, ?, ?)",
        {branch, product, date, std::string(1, type), qty, value});
}

// Puts in movements that the period triggers would otherwise see: they are dropped, `sql` runs,
// and CreateSchema, which here meets existing tables, puts them back. If `sql` throws,
// CreateSchema is not reached and the triggers stay dropped.
void WriteBeforeThePeriodLock(db::Database& db, const std::string& sql) {
    const bool postgres = db.GetEngine() == db::Engine::Postgres;
    for (const char* event : {"INS", "UPD", "DEL", "TRUNC"}) {
        // SQLite has no TRUNCATE and so no trigger for it. PostgreSQL's DROP TRIGGER must name the
        // table, which SQLite's syntax does not accept.
        if (postgres || std::string_view(event) != "TRUNC") {
            db.ExecScript(std::string("DROP TRIGGER TG_MOVESTOQUE_PERIODO_") + event +
                          (postgres ? " ON MOVESTOQUE" : ""));
        }
    }
    db.ExecScript(sql);
    CreateSchema(db);
}

double Serial(int year, int month, int day) {
    return Date{year, month, day}.ToSerial();
}

Texts TextsOf(const db::Rows& rows) {
    Texts texts;
    for (const db::RowView& row : rows) {
        std::vector<std::optional<std::string>>& cells = texts.emplace_back();
        for (int c = 0; c < row.ColumnCount(); ++c) {
            // NULL is tested before the text is read, so it stays distinct from an empty string.
            cells.push_back(row.IsNull(c) ? std::nullopt : std::optional<std::string>(row.Text(c)));
        }
    }
    return texts;
}

// Methods and monitoring are registered before the thread starts serving. Bind runs on the
// caller's thread, so a failure to bind is thrown from here with no thread to join, and Port() is
// valid once the constructor returns.
ServerUnderTest::ServerUnderTest(const std::string& url, HttpOptions options,
                                 const GenerationRules& rules)
    : m_pool([url] { return db::Open(url); }),
      m_endpoint(std::string(kServerObjectName)),
      m_server(m_endpoint, [&] {
          // These override whatever the caller passed. Port 0 lets the system pick a free port,
          // which Bind returns.
          options.host = "127.0.0.1";
          options.port = 0;
          return options;
      }()) {
    AddClosingMethods(m_endpoint, m_pool, rules);
    MonitorClosingServer(m_server, m_endpoint, m_pool, [url] { return db::Open(url); });
    m_port = m_server.Bind();
    m_thread = std::thread([this] { m_server.Serve(); });
}

// Stop comes first because join waits for Serve to return. Without the join, destroying a running
// std::thread would terminate the process.
ServerUnderTest::~ServerUnderTest() {
    m_server.Stop();
    m_thread.join();
}

struct RpcClient::Impl {
    explicit Impl(int port) : client("127.0.0.1", port) {}
    httplib::Client client;
};

RpcClient::RpcClient(int port, std::string token) : m_impl(std::make_unique<Impl>(port)) {
    m_impl->client.set_keep_alive(true);
    m_impl->client.set_tcp_nodelay(true);
    m_impl->client.set_read_timeout(30, 0);
    if (!token.empty()) {
        m_impl->client.set_bearer_token_auth(token);
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it, and the header only
// declares it.
RpcClient::~RpcClient() = default;

proto::Response RpcClient::Call(const std::string& method, std::vector<proto::Value> params) {
    Raw raw = Post(proto::EncodeRequest({m_nextId++, method, std::move(params)}));
    EXPECT_EQ(raw.status, 200) << raw.body;
    return proto::DecodeResponse(raw.body);
}

// A failure is recorded without stopping the test, which goes on with an empty Result.
proto::Result RpcClient::Ok(const std::string& method, std::vector<proto::Value> params) {
    proto::Response response = Call(method, std::move(params));
    if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
        ADD_FAILURE() << method << " failed: " << error->code << " " << error->message;
        return {};
    }
    return std::get<proto::Result>(response.outcome);
}

// Status 0 means that no HTTP answer arrived; the body then holds the transport error.
RpcClient::Raw RpcClient::Post(const std::string& body, const std::string& contentType) {
    httplib::Result result = m_impl->client.Post(kObjectPath, body, contentType);
    if (!result) {
        return {0, "transport error " + httplib::to_string(result.error())};
    }
    return {result->status, result->body};
}

RpcClient::Raw RpcClient::PostChunked(std::size_t bytes) {
    auto sent = std::make_shared<std::size_t>(0);
    // With no length given, httplib sends the body chunked and calls the provider until done().
    // 200 KiB go as pieces of 64, 64, 64 and 8 KiB. The counter is shared because the provider may
    // be copied, and a failed write returns false, which ends the upload.
    httplib::Result result = m_impl->client.Post(
        kObjectPath,
        [sent, bytes](std::size_t, httplib::DataSink& sink) {
            if (*sent >= bytes) {
                sink.done();
                return true;
            }
            std::string chunk(std::min<std::size_t>(64 * 1024, bytes - *sent), ' ');
            *sent += chunk.size();
            return sink.write(chunk.data(), chunk.size());
        },
        "application/json");
    if (!result) {
        return {0, "transport error " + httplib::to_string(result.error())};
    }
    return {result->status, result->body};
}

RpcClient::Raw RpcClient::Get(const std::string& path) {
    httplib::Result result = m_impl->client.Get(path);
    if (!result) {
        return {0, "transport error " + httplib::to_string(result.error())};
    }
    return {result->status, result->body};
}

}  // namespace testing_support
