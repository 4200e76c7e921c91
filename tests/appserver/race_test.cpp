#include <gtest/gtest.h>

#include <atomic>
#include <barrier>

#include "common/decimal.h"
#include "engine_test.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Decimal;
using namespace testing_support;

constexpr int kClients = 8;
constexpr int kRounds = 3;

class Race : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_db = m_database->Open();
        AddBranch(*m_db, "0001", "Matriz", "01");
        AddBranch(*m_db, "0002", "Filial", "01");
        for (int p = 0; p < 20; ++p) {
            std::string code = "P" + std::to_string(p);
            AddProduct(*m_db, code, "Produto " + code);
            for (const char* branch : {"0001", "0002"}) {
                AddMovement(*m_db, branch, code, "2026-01-02", 'E', "3", "10.00");
                AddMovement(*m_db, branch, code, "2026-01-03", 'S', "1", "0");
            }
        }
        m_server = std::make_unique<ServerUnderTest>(m_database->Url());
    }

    // Every client calls GeraLote at once; gives how many answered "OK".
    int Generate(const std::function<std::vector<proto::Value>(int client)>& params) {
        std::atomic<int> ok{0};
        std::barrier start(kClients);
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                RpcClient client(m_server->Port());
                client.Get(kObjectPath);  // connected before the start
                start.arrive_and_wait();
                proto::Result result = client.Ok("GeraLote", params(i));
                const auto* text = std::get_if<std::string>(&result.answer);
                ok += text != nullptr && *text == "OK";
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        return ok;
    }

    void ExpectOneBalancedLiveBatch() {
        db::Rows live = m_db->Query("SELECT IDLOTECTBL FROM LOTECTBL WHERE STATUS <> 'X'");
        ASSERT_EQ(live.size(), 1u);
        db::Rows sides = m_db->Query(
            "SELECT TPLANCTO, COUNT(*), SUM(VRLANCTO) FROM LANCTOCTBL WHERE IDLOTECTBL = ?"
            " GROUP BY TPLANCTO ORDER BY TPLANCTO",
            {live[0].Integer(0)});
        ASSERT_EQ(sides.size(), 2u);
        EXPECT_EQ(sides[0].Integer(1), 20);
        EXPECT_EQ(sides[1].Integer(1), 20);
        EXPECT_EQ(Decimal::Parse(sides[0].Text(2), 6)->ToString(2), "66.60");
        EXPECT_EQ(Decimal::Parse(sides[1].Text(2), 6)->ToString(2), "66.60");
        EXPECT_EQ(m_db->Query("SELECT COUNT(*) FROM FECHACUSTOCTBL WHERE IDLOTECTBL = ?",
                              {live[0].Integer(0)})[0]
                      .Integer(0),
                  20);
    }

    void CancelAll() {
        RpcClient client(m_server->Port());
        for (const char* branch : {"0001", "0002"}) {
            client.Ok("DesfasLote",
                      {proto::TextRef{"01"}, std::string(branch), proto::Date{Serial(2026, 1, 1)},
                       proto::Date{Serial(2026, 1, 31)}, std::string()});
        }
    }

    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<ServerUnderTest> m_server;
};

TEST_P(Race, OneGenerationOfTheSameMonthWins) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ok = Generate([round](int client) {
            return std::vector<proto::Value>{
                proto::TextRef{"01"}, std::string("0001"), proto::Date{Serial(2026, 1, 15)},
                "R" + std::to_string(round) + "C" + std::to_string(client)};
        });
        EXPECT_EQ(ok, 1);
        ExpectOneBalancedLiveBatch();
        CancelAll();
    }
}

TEST_P(Race, OneGenerationOfTheSameCodeWins) {
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int ok = Generate([round](int client) {
            return std::vector<proto::Value>{
                proto::TextRef{"01"}, std::string(client % 2 ? "0001" : "0002"),
                proto::Date{Serial(2026, 1, 15)}, "SAME" + std::to_string(round)};
        });
        EXPECT_EQ(ok, 1);
        ExpectOneBalancedLiveBatch();
        CancelAll();
    }
}

// Clients that generate and cancel on branches of their own share nothing: none of them may
// be told the database is busy or failed.
TEST_P(Race, WorkOnDifferentBranchesNeverFails) {
    if (GetParam() == db::Engine::Sqlite) {
        GTEST_SKIP() << "SQLite runs one writer at a time, whatever the branch";
    }
    constexpr int kCycles = 6;
    for (int p = 20; p < 150; ++p) {
        AddProduct(*m_db, "P" + std::to_string(p), "Produto");
    }
    for (int i = 1; i <= kClients; ++i) {
        std::string branch = "000" + std::to_string(i);
        if (i > 2) {
            AddBranch(*m_db, branch, "Filial " + branch, "01");
        }
        for (int p = i > 2 ? 0 : 20; p < 150; ++p) {
            AddMovement(*m_db, branch, "P" + std::to_string(p), "2026-01-02", 'E', "3", "10.00");
            AddMovement(*m_db, branch, "P" + std::to_string(p), "2026-01-03", 'S', "1", "0");
        }
    }
    std::atomic<int> failures{0};
    std::barrier start(kClients);
    std::vector<std::thread> clients;
    for (int i = 1; i <= kClients; ++i) {
        clients.emplace_back([&, i] {
            RpcClient client(m_server->Port());
            const std::string branch = "000" + std::to_string(i);
            start.arrive_and_wait();
            for (int cycle = 0; cycle < kCycles; ++cycle) {
                std::string code = "B" + std::to_string(i) + "C" + std::to_string(cycle);
                for (proto::Response response :
                     {client.Call("GeraLote", {proto::TextRef{"01"}, branch,
                                               proto::Date{Serial(2026, 1, 15)}, code}),
                      client.Call("DesfasLote",
                                  {proto::TextRef{"01"}, branch, proto::Date{Serial(2026, 1, 1)},
                                   proto::Date{Serial(2026, 1, 31)}, code})}) {
                    const auto* result = std::get_if<proto::Result>(&response.outcome);
                    const auto* text = result ? std::get_if<std::string>(&result->answer) : nullptr;
                    if (text == nullptr || *text != "OK") {
                        ++failures;
                    }
                }
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(m_db->Query("SELECT 1 FROM LOTECTBL WHERE STATUS <> 'X'").empty());
}

INSTANTIATE_TEST_SUITE_P(Engines, Race, testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

}  // namespace
