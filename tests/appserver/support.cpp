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

#include "appserver/calendar.h"
#include "appserver/schema.h"
#include "appserver/service.h"

namespace testing_support {
namespace {

constexpr const char* kPgBin = "/usr/lib/postgresql/15/bin";

int FreeLoopbackPort() {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(sock);
    return ntohs(address.sin_port);
}

// Why PostgreSQL cannot be had on this machine: the tests that need it are skipped.
class Unavailable final : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One throw-away cluster for the whole run, started on first use and removed at exit. The
// server refuses to run as root, so under root it runs as the postgres user. Missing binaries
// make it unavailable; a cluster that fails to start is an error.
class PostgresCluster final {
public:
    static PostgresCluster* Get(std::string* reason) {
        static std::once_flag once;
        static std::unique_ptr<PostgresCluster> cluster;
        static std::string unavailable;
        static std::string failure;
        std::call_once(once, [] {
            auto started = std::make_unique<PostgresCluster>();
            try {
                failure = started->Start();
            } catch (const Unavailable& why) {
                unavailable = why.what();
                return;
            }
            if (failure.empty()) {
                cluster = std::move(started);
            }
        });
        if (!failure.empty()) {
            throw std::runtime_error(failure);
        }
        *reason = unavailable;
        return cluster.get();
    }

    ~PostgresCluster() {
        if (m_running) {
            Run(std::string(kPgBin) + "/pg_ctl -D " + Data() + " -m immediate -w stop");
        }
    }

    std::string NewDatabaseUrl() {
        std::string name = "lvx_test_" + std::to_string(++m_databases);
        std::unique_ptr<db::Database> admin = db::Open(Url("postgres"));
        admin->ExecScript("CREATE DATABASE " + name);
        return Url(name);
    }

private:
    std::string Data() const { return (m_dir.Path() / "data").string(); }
    std::string Url(const std::string& database) const {
        return "postgresql://lvx@127.0.0.1:" + std::to_string(m_port) + "/" + database;
    }

    int Run(const std::string& command) const {
        std::string line = m_runAs.empty() ? command : "runuser -u " + m_runAs + " -- " + command;
        return std::system(
            (line + " >>" + (m_dir.Path() / "commands.log").string() + " 2>&1").c_str());
    }

    std::string Start() {
        if (!fs::exists(std::string(kPgBin) + "/initdb") ||
            !fs::exists(std::string(kPgBin) + "/pg_ctl")) {
            throw Unavailable(std::string("PostgreSQL 15 server binaries not found in ") + kPgBin);
        }
        if (::geteuid() == 0) {
            passwd* user = ::getpwnam("postgres");
            if (user == nullptr) {
                throw Unavailable(
                    "running as root and there is no postgres user to run the server as");
            }
            m_runAs = "postgres";
            if (::chown(m_dir.Path().c_str(), user->pw_uid, user->pw_gid) != 0) {
                return "cannot hand the cluster folder to the postgres user";
            }
        }
        if (Run(std::string(kPgBin) + "/initdb -D " + Data() +
                " -U lvx --auth=trust -E UTF8 --no-locale --no-sync") != 0) {
            return "initdb failed; see " + (m_dir.Path() / "commands.log").string();
        }
        // Another process may take the free port before the server binds it: try again.
        for (int attempt = 0; attempt < 3 && !m_running; ++attempt) {
            m_port = FreeLoopbackPort();
            std::string options = "-c listen_addresses=127.0.0.1 -p " + std::to_string(m_port) +
                                  " -k " + m_dir.Path().string() +
                                  " -c fsync=off -c synchronous_commit=off -c max_connections=60";
            m_running =
                Run(std::string(kPgBin) + "/pg_ctl -D " + Data() + " -o '" + options + "' -l " +
                    (m_dir.Path() / "server.log").string() + " -w -t 30 start") == 0;
        }
        if (!m_running) {
            return "the PostgreSQL server did not start; see " +
                   (m_dir.Path() / "server.log").string();
        }
        return {};
    }

    TempDir m_dir;
    std::string m_runAs;
    int m_port = 0;
    bool m_running = false;
    std::atomic<int> m_databases{0};
};

}  // namespace

TempDir::TempDir() {
    std::string pattern = (fs::temp_directory_path() / "lvx-appserver-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    fs::remove_all(m_path, ignored);
}

std::optional<TestDatabase> TestDatabase::Create(db::Engine engine, std::string* reason) {
    TestDatabase result;
    if (engine == db::Engine::Sqlite) {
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

const char* EngineName(db::Engine engine) {
    return engine == db::Engine::Sqlite ? "SQLite" : "PostgreSQL";
}

void AddBranch(db::Database& db, const std::string& code, const std::string& name,
               const std::string& company) {
    db.Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, ?)",
               {code, name, company});
}

void AddProduct(db::Database& db, const std::string& code, const std::string& name) {
    db.Execute("INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO) VALUES (?, ?)", {code, name});
}

void AddMovement(db::Database& db, const std::string& branch, const std::string& product,
                 const std::string& date, char type, const std::string& qty,
                 const std::string& value) {
    db.Execute(
        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
        " VRMOVIMENTO) VALUES (?, ?, ?, ?, ?, ?)",
        {branch, product, date, std::string(1, type), qty, value});
}

double Serial(int year, int month, int day) {
    return CivilDate{year, month, day}.ToSerial();
}

ServerUnderTest::ServerUnderTest(const std::string& url, HttpOptions options)
    : m_pool([url] { return db::Open(url); }),
      m_endpoint(std::string(kServerObjectName)),
      m_server(m_endpoint, [&] {
          options.host = "127.0.0.1";
          options.port = 0;
          return options;
      }()) {
    AddClosingMethods(m_endpoint, m_pool, LedgerAccounts{});
    m_port = m_server.Bind();
    m_thread = std::thread([this] { m_server.Serve(); });
}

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
    m_impl->client.set_read_timeout(30, 0);
    if (!token.empty()) {
        m_impl->client.set_bearer_token_auth(token);
    }
}

RpcClient::~RpcClient() = default;

proto::Response RpcClient::Call(const std::string& method, std::vector<proto::Value> params) {
    Raw raw = Post(proto::EncodeRequest({m_nextId++, method, std::move(params)}));
    EXPECT_EQ(raw.status, 200) << raw.body;
    return proto::DecodeResponse(raw.body);
}

proto::Result RpcClient::Ok(const std::string& method, std::vector<proto::Value> params) {
    proto::Response response = Call(method, std::move(params));
    if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
        ADD_FAILURE() << method << " failed: " << error->code << " " << error->message;
        return {};
    }
    return std::get<proto::Result>(response.outcome);
}

RpcClient::Raw RpcClient::Post(const std::string& body, const std::string& contentType) {
    httplib::Result result = m_impl->client.Post(kObjectPath, body, contentType);
    if (!result) {
        return {0, "transport error " + httplib::to_string(result.error())};
    }
    return {result->status, result->body};
}

RpcClient::Raw RpcClient::PostChunked(std::size_t bytes) {
    auto sent = std::make_shared<std::size_t>(0);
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
