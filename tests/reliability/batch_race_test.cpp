// Clients on two application server processes over one database race for the same month,
// the same batch code, and against cancellations; the batches left must obey the rules and
// match what the clients were told.
#include <gtest/gtest.h>

#include <functional>

#include "tests/reliability/server_pair.h"

namespace {

using namespace lvx::test;
using common::Month;
namespace db = appserver::db;

constexpr int kClients = 8;
constexpr int kRoundsPerScenario = 6;

struct Scenario {
    const char* name;
    // What client `i` calls in round `round` on the branches of the fixture.
    std::function<Call(BatchClient&, const BatchFixture&, int round, int i)> call;
    // How many of the round's calls must answer "OK", when the rules fix it.
    std::optional<int> oks;
};

const std::vector<Scenario>& Scenarios() {
    static const std::vector<Scenario> scenarios = {
        {"generation against generation, same month",
         [](BatchClient& c, const BatchFixture& f, int round, int i) {
             return c.Generate(f.Branch(0), f.MonthAt(round % f.months),
                               "M" + std::to_string(round) + "-" + std::to_string(i));
         },
         1},
        {"generation against generation, same code",
         [](BatchClient& c, const BatchFixture& f, int round, int i) {
             return c.Generate(f.Branch(i % f.branches), f.MonthAt(round % f.months),
                               "C" + std::to_string(round));
         },
         1},
        {"generation against cancellation, same month",
         [](BatchClient& c, const BatchFixture& f, int round, int i) {
             const Month month = f.MonthAt(round % f.months);
             return i % 2 ? c.Cancel(f.Branch(1), month)
                          : c.Generate(f.Branch(1), month,
                                       "G" + std::to_string(round) + "-" + std::to_string(i));
         },
         std::nullopt},
        {"generations on different branches",
         [](BatchClient& c, const BatchFixture& f, int round, int i) {
             return c.Generate(f.Branch(i), f.MonthAt(round % f.months),
                               "B" + std::to_string(round) + "-" + std::to_string(i));
         },
         kClients},
    };
    return scenarios;
}

class BatchRaces : public ServerPairTest {
protected:
    void SetUp() override {
        m_fixture.branches = kClients;
        StartServers();
    }

    std::vector<Call> Round(const Scenario& scenario, int round) {
        std::vector<Call> calls(kClients);
        Together(kClients, [&](BatchClient& client, int i) {
            calls[i] = scenario.call(client, m_fixture, round, i);
        });
        return calls;
    }

    // Cancels what the round left live, so that the next round starts from no batch.
    void CancelLive(CallLog& log, Month month) {
        BatchClient client(m_servers[0]->Port(), m_fixture, std::chrono::seconds(60));
        for (int b = 0; b < m_fixture.branches; ++b) {
            Call call = client.Cancel(m_fixture.Branch(b), month);
            ASSERT_NE(call.outcome, Outcome::Failed) << call.detail;
            log.Add(std::move(call));
        }
    }
};

TEST_P(BatchRaces, TheRulesHoldAndEveryAnswerMatchesTheBatches) {
    CallLog log;
    int round = 0;
    for (const Scenario& scenario : Scenarios()) {
        for (int repeat = 0; repeat < kRoundsPerScenario; ++repeat, ++round) {
            SCOPED_TRACE(std::string(scenario.name) + ", round " + std::to_string(round));
            int oks = 0;
            for (Call& call : Round(scenario, round)) {
                // Every call is answered: nothing cut, no error for honest work.
                EXPECT_TRUE(call.outcome == Outcome::Ok || call.outcome == Outcome::Refused)
                    << call.method << " " << call.branch << " " << call.code << ": "
                    << OutcomeName(call.outcome) << " " << call.detail;
                oks += call.outcome == Outcome::Ok;
                log.Add(std::move(call));
            }
            if (scenario.oks) {
                EXPECT_EQ(oks, *scenario.oks);
            }
            IntegrityReport report = Check(log);
            ASSERT_TRUE(report.Ok()) << report.Text();
            CancelLive(log, m_fixture.MonthAt(round % m_fixture.months));
        }
    }
    IntegrityReport report = Check(log);
    EXPECT_TRUE(report.Ok()) << report.Text();
    EXPECT_EQ(report.live, 0);
    std::cout << "races: " << round << " rounds of " << kClients << " clients on 2 servers, "
              << log.Count("GeraLote", Outcome::Ok) << " generations and "
              << log.Count("DesfasLote", Outcome::Ok) << " cancellations answered \"OK\", "
              << report.batches << " batches checked" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Engines, BatchRaces,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres), CaseName());

}  // namespace
