// Eight clients on two server processes write the batch of one branch and month in a tight
// loop: however hard they collide, every answer is "OK" or the rule's refusal, never that the
// database was busy; of generations alone, exactly one wins each round.
#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "tests/reliability/server_pair.h"

namespace {

using namespace lvx::test;
using common::Month;
namespace db = appserver::db;

constexpr int kClients = 8;

struct Scenario {
    const char* name;
    int rounds;
    int steps;  // of each client in a round, one right after the other
    // A step of a client on the first branch of the fixture and `month`: its calls go to `log`.
    std::function<void(BatchClient&, const std::string& branch, Month month,
                       const std::string& code, CallLog& log)>
        step;
    bool oneWinner;  // the round ends with exactly one "OK"
};

const Scenario kScenarios[] = {
    {"generations", 20, 12,
     [](BatchClient& client, const std::string& branch, Month month, const std::string& code,
        CallLog& log) { log.Add(client.Generate(branch, month, code)); },
     true},
    // Batches come and go all the time: every try of a generation may meet a writer that
    // commits under it.
    {"generations, each winner cancelling at once", 10, 40,
     [](BatchClient& client, const std::string& branch, Month month, const std::string& code,
        CallLog& log) {
         Call generation = client.Generate(branch, month, code);
         const bool won = generation.outcome == Outcome::Ok;
         log.Add(std::move(generation));
         if (won) {
             log.Add(client.Cancel(branch, month));
         }
     },
     false},
};

// What the rules answer besides "OK".
bool RuleRefusal(const Call& call) {
    const std::string_view expected =
        call.method == "GeraLote" ? "Já existe o Lote Contábil " : "Não existe Lote Contábil ";
    return call.outcome == Outcome::Refused && call.detail.starts_with(expected);
}

class Contention : public ServerPairTest {
protected:
    // A month's batch takes a while to write, as a real one does, so that the writers overlap.
    void SetUp() override {
        m_fixture.products = 100;
        StartServers();
    }

    std::vector<Call> Round(const Scenario& scenario, Month month, int round) {
        CallLog calls;
        Together(kClients, [&](BatchClient& client, int i) {
            for (int n = 0; n < scenario.steps; ++n) {
                const std::string code =
                    "T" + std::to_string(round) + "-" + std::to_string(i) + "-" + std::to_string(n);
                scenario.step(client, m_fixture.Branch(0), month, code, calls);
            }
        });
        return calls.Calls();
    }
};

TEST_P(Contention, EveryAnswerIsOkOrTheRulesRefusal) {
    CallLog log;
    int round = 0;
    for (const Scenario& scenario : kScenarios) {
        std::map<std::string, int> faults;
        int calls = 0;
        for (int repeat = 0; repeat < scenario.rounds; ++repeat, ++round) {
            SCOPED_TRACE(std::string(scenario.name) + ", round " + std::to_string(round));
            const Month month = m_fixture.MonthAt(round % m_fixture.months);
            int oks = 0;
            for (Call& call : Round(scenario, month, round)) {
                ++calls;
                oks += call.outcome == Outcome::Ok && call.method == "GeraLote";
                if (call.outcome != Outcome::Ok && !RuleRefusal(call)) {
                    ++faults[call.method + ": " + OutcomeName(call.outcome) + " " + call.detail];
                }
                log.Add(std::move(call));
            }
            if (scenario.oneWinner) {
                EXPECT_EQ(oks, 1);
            }
            // The next round starts from no batch.
            Call cancel = BatchClient(m_servers[0]->Port(), m_fixture, std::chrono::seconds(60))
                              .Cancel(m_fixture.Branch(0), month);
            EXPECT_TRUE(cancel.outcome == Outcome::Ok || RuleRefusal(cancel)) << cancel.detail;
            log.Add(std::move(cancel));
        }
        int faulty = 0;
        for (const auto& [answer, count] : faults) {
            ADD_FAILURE() << scenario.name << ": " << count << " times " << answer;
            faulty += count;
        }
        std::printf(
            "[figure] contention (%s), %s: %d calls, %d neither \"OK\" nor the rule's "
            "refusal\n",
            testing::PrintToString(GetParam()).c_str(), scenario.name, calls, faulty);
    }
    IntegrityReport report = Check(log);
    EXPECT_TRUE(report.Ok()) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Engines, Contention,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres), CaseName());

}  // namespace
