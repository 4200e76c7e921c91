// The server while its PostgreSQL database goes away, restarts or moves to another machine:
// it says so in words the user can act on, and it recovers without a restart.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "engine_test.h"
#include "support.h"
#include "tests/support/pg_server.h"

namespace {

using namespace appserver;
using namespace testing_support;

constexpr const char* kUnavailable = "Banco de dados indisponível. Tente novamente.";

proto::Value Day(int year, int month, int day) {
    return proto::Date{Serial(year, month, day)};
}

std::string ErrorMessage(const proto::Response& response) {
    const auto* error = std::get_if<proto::RpcError>(&response.outcome);
    return error ? error->message : "<no error>";
}

class DatabaseLoss : public testing::Test {
protected:
    void SetUp() override {
        std::string reason;
        m_database = TestDatabase::Create(db::Engine::Postgres, &reason);
        if (!m_database) {
            GTEST_SKIP() << reason;
        }
        m_admin = m_database->Open();
        AddBranch(*m_admin, "0001", "Matriz", "01");
        AddProduct(*m_admin, "P1", "Arroz");
        AddMovement(*m_admin, "0001", "P1", "2026-01-05", 'E', "10", "50.00");
        AddMovement(*m_admin, "0001", "P1", "2026-01-20", 'S', "4", "0");
    }

    proto::Response Generate(RpcClient& client, const std::string& code) {
        return client.Call("GeraLote",
                           {proto::TextRef{"01"}, std::string("0001"), Day(2026, 1, 15), code});
    }

    std::optional<TestDatabase> m_database;
    std::unique_ptr<db::Database> m_admin;
};

TEST_F(DatabaseLoss, ConnectionsTheDatabaseEndedAreReplacedWithoutAFailedCall) {
    ServerUnderTest server(m_database->Url());
    // Several calls at once leave several idle connections in the pool.
    std::vector<std::thread> callers;
    for (int i = 0; i < 4; ++i) {
        callers.emplace_back([&] {
            RpcClient(server.Port())
                .Ok("GetFechamentos", {std::string("0001"), Day(2026, 1, 1), Day(2026, 1, 31)});
        });
    }
    for (std::thread& caller : callers) {
        caller.join();
    }
    // As a restart or a failover does: every session of the server is ended, and is gone.
    const std::string others =
        " FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()";
    m_admin->Query("SELECT pg_terminate_backend(pid)" + others);
    for (int wait = 0; wait < 500 && m_admin->Query("SELECT COUNT(*)" + others)[0].Integer(0) != 0;
         ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    RpcClient client(server.Port());
    for (int i = 0; i < 4; ++i) {
        client.Ok("GetFechamentos", {std::string("0001"), Day(2026, 1, 1), Day(2026, 1, 31)});
    }
    const proto::Response generated = Generate(client, "L1");
    ASSERT_TRUE(std::holds_alternative<proto::Result>(generated.outcome))
        << ErrorMessage(generated);
    EXPECT_EQ(std::get<std::string>(std::get<proto::Result>(generated.outcome).answer), "OK");
}

TEST_F(DatabaseLoss, ADatabaseOutOfReachOrNoLongerWritableIsReportedAsUnavailable) {
    {
        SCOPED_TRACE("nothing listens at the database's address");
        ServerUnderTest server("postgresql://lvx@127.0.0.1:" +
                               std::to_string(lvx::test::FreeLoopbackPort()) + "/company");
        RpcClient client(server.Port());
        EXPECT_EQ(ErrorMessage(Generate(client, "L1")), kUnavailable);
        EXPECT_EQ(ErrorMessage(client.Call("VdLote", {proto::TextRef{"01"}, std::string("L1"),
                                                      Day(2026, 1, 1), Day(2026, 1, 31)})),
                  kUnavailable);
    }
    {
        SCOPED_TRACE("the database became a read-only replica");
        m_admin->ExecScript("ALTER DATABASE " +
                            std::string(m_admin->Query("SELECT current_database()")[0].Text(0)) +
                            " SET default_transaction_read_only = on");
        ServerUnderTest server(m_database->Url());
        RpcClient client(server.Port());
        EXPECT_EQ(ErrorMessage(Generate(client, "L1")), kUnavailable);
        // Reading goes on.
        client.Ok("GetFechamentos", {std::string("0001"), Day(2026, 1, 1), Day(2026, 1, 31)});
    }
}

}  // namespace
