// Application servers killed (SIGKILL) at random moments while clients generate and cancel
// batches on them: after each kill and restart, every batch is whole or absent, and the
// batches match what the clients were told.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "tests/reliability/server_pair.h"

namespace {

using namespace lvx::test;
namespace db = appserver::db;

constexpr int kKills = 25;
constexpr int kClients = 6;

class Crashes : public ServerPairTest {
protected:
    void SetUp() override { StartServers(); }

    // Clients generate (mostly) and cancel on random branches and months, half on each
    // server, until `stop`.
    void Client(int i, int round, std::uint32_t seed, const std::atomic<bool>& stop, CallLog& log) {
        std::minstd_rand random(seed);
        BatchClient client(m_ports[i % 2], m_fixture, std::chrono::seconds(30));
        for (int n = 0; !stop; ++n) {
            const std::string branch = m_fixture.Branch(
                static_cast<int>(random() % static_cast<unsigned>(m_fixture.branches)));
            const common::Month month = m_fixture.MonthAt(
                static_cast<int>(random() % static_cast<unsigned>(m_fixture.months)));
            log.Add(random() % 3 != 0
                        ? client.Generate(branch, month,
                                          "K" + std::to_string(round) + "-" + std::to_string(i) +
                                              "-" + std::to_string(n))
                        : client.Cancel(branch, month));
        }
    }

    int m_ports[2] = {};
};

TEST_P(Crashes, EveryBatchIsWholeOrAbsentAndNoAcknowledgedOneIsLost) {
    const std::uint32_t seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::minstd_rand random(seed);
    CallLog log;
    int cutByKill = 0;
    IntegrityReport report;
    for (int round = 0; round < kKills; ++round) {
        SCOPED_TRACE("kill " + std::to_string(round));
        m_ports[0] = m_servers[0]->Port();
        m_ports[1] = m_servers[1]->Port();
        std::atomic<bool> stop{false};
        CallLog roundLog;
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i, clientSeed = static_cast<std::uint32_t>(random())] {
                Client(i, round, clientSeed, stop, roundLog);
            });
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 200));
        const int victim = static_cast<int>(random() % 2);
        const Clock::time_point killed = Clock::now();
        m_servers[victim]->Kill();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stop = true;
        for (std::thread& client : clients) {
            client.join();
        }
        m_servers[victim]->Start();

        for (Call& call : roundLog.Calls()) {
            // The server that lives answers everything; the killed one's calls are cut.
            EXPECT_NE(call.outcome, Outcome::Failed)
                << call.method << " " << call.branch << ": " << call.detail;
            cutByKill += call.outcome == Outcome::Cut && call.start <= killed;
            log.Add(std::move(call));
        }
        report = Check(log);
        ASSERT_TRUE(report.Ok()) << report.Text();
    }
    std::cout << "crashes: " << kKills << " kills, " << cutByKill << " calls cut while under way, "
              << log.Count("GeraLote", Outcome::Ok) << " generations answered \"OK\", "
              << report.Text() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Engines, Crashes,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres), CaseName());

}  // namespace
