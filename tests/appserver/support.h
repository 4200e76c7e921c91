#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appserver/closing/batches.h"
#include "appserver/db/database.h"
#include "appserver/http/http_server.h"
#include "appserver/rpc/rpc_endpoint.h"
#include "protocol/rpc.h"
#include "tests/support/engine_name.h"

namespace testing_support {

namespace fs = std::filesystem;

// A directory under the system's temp folder, removed with everything in it.
class TempDir final {
public:
    TempDir();
    ~TempDir();
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// A database of its own for one test: a fresh SQLite file, or a fresh database in the
// throw-away PostgreSQL cluster of the test run.
class TestDatabase final {
public:
    // nullopt with `reason` set when the engine cannot be had here.
    static std::optional<TestDatabase> Create(appserver::db::Engine engine, std::string* reason);

    const std::string& Url() const { return m_url; }
    std::unique_ptr<appserver::db::Database> Open() const { return appserver::db::Open(m_url); }

private:
    std::shared_ptr<TempDir> m_dir;
    std::string m_url;
};

// Plain SQL, as the programs that own these tables write them.
void AddBranch(appserver::db::Database& db, const std::string& code, const std::string& name,
               const std::string& company);
void AddProduct(appserver::db::Database& db, const std::string& code, const std::string& name);
void AddMovement(appserver::db::Database& db, const std::string& branch, const std::string& product,
                 const std::string& date, char type, const std::string& qty,
                 const std::string& value);

double Serial(int year, int month, int day);

// A result's cells as texts, NULL as none: for comparing whole rows.
using Texts = std::vector<std::vector<std::optional<std::string>>>;
Texts TextsOf(const appserver::db::Rows& rows);

// The application server on an ephemeral loopback port, in this process.
class ServerUnderTest final {
public:
    explicit ServerUnderTest(const std::string& url, appserver::HttpOptions options = {});
    ~ServerUnderTest();
    int Port() const { return m_port; }

private:
    appserver::db::ConnectionPool m_pool;
    appserver::RpcEndpoint m_endpoint;
    appserver::HttpServer m_server;
    int m_port = 0;
    std::thread m_thread;
};

// A JSON-RPC client of the object over HTTP.
class RpcClient final {
public:
    explicit RpcClient(int port, std::string token = {});
    ~RpcClient();

    proto::Response Call(const std::string& method, std::vector<proto::Value> params);
    // The answer of a call that must succeed; fails the test otherwise.
    proto::Result Ok(const std::string& method, std::vector<proto::Value> params);

    struct Raw {
        int status = 0;
        std::string body;
    };
    Raw Post(const std::string& body, const std::string& contentType = "application/json");
    Raw PostChunked(std::size_t bytes);
    Raw Get(const std::string& path);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::int64_t m_nextId = 1;
};

inline constexpr const char* kObjectPath = "/rpc/Lvx47520.rdmFechaCustMedCtbl";

}  // namespace testing_support
