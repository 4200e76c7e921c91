// The check that the race, crash and scale-out tests rely on finds each kind of damage.
#include <gtest/gtest.h>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"
#include "tests/support/case_name.h"

namespace {

using namespace lvx::test;
namespace db = appserver::db;

struct Damage {
    const char* name;
    const char* sql;     // done to the database after the calls
    bool forgetFirstOk;  // the log misses the first generation's "OK"
    const char* fault;   // what the report must say
};

const Damage kDamages[] = {
    {"credit line lost",
     "DELETE FROM LANCTOCTBL WHERE TPLANCTO = 'C' AND NRLANCTO = (SELECT MAX(NRLANCTO) FROM "
     "LANCTOCTBL)",
     false, "is not whole"},
    {"credit changed", "UPDATE LANCTOCTBL SET VRLANCTO = VRLANCTO + 1 WHERE NRLANCTO = 2", false,
     "but credits"},
    {"acknowledged batch gone",
     "DELETE FROM LANCTOCTBL; DELETE FROM FECHACUSTOCTBL; DELETE FROM LOTECTBL", false,
     "an acknowledged batch was lost"},
    {"batch nobody was told of", "", true, "batches but 0 \"OK\""},
    {"cancellation undone", "UPDATE LOTECTBL SET STATUS = 'D' WHERE STATUS = 'X'", false,
     "\"OK\" cancellations but 0 cancelled"},
};

class BatchCheck : public testing::TestWithParam<Damage> {};

TEST_P(BatchCheck, FindsTheDamage) {
    std::string why;
    std::unique_ptr<ScratchDatabase> database = ScratchDatabase::Create(db::Engine::Sqlite, why);
    BatchFixture fixture;
    fixture.branches = 2;
    fixture.Load(*db::Open(database->Url()));
    AppServerProcess server(AppServerExecutable(), database->Url());
    server.Start();
    std::vector<Call> calls;
    {
        BatchClient client(server.Port(), fixture, std::chrono::seconds(30));
        calls.push_back(client.Generate(fixture.Branch(0), fixture.first, "A"));
        calls.push_back(client.Generate(fixture.Branch(1), fixture.first, "B"));
        calls.push_back(client.Generate(fixture.Branch(1), fixture.first.Next(), "C"));
        calls.push_back(client.Cancel(fixture.Branch(1), fixture.first.Next()));
    }
    for (const Call& call : calls) {
        ASSERT_EQ(call.outcome, Outcome::Ok) << call.method << ": " << call.detail;
    }
    std::unique_ptr<db::Database> db = db::Open(database->Url());
    ASSERT_TRUE(CheckBatches(*db, fixture, calls).Ok()) << CheckBatches(*db, fixture, calls).Text();

    const Damage& damage = GetParam();
    db->ExecScript(damage.sql);
    if (damage.forgetFirstOk) {
        calls.erase(calls.begin());
    }
    IntegrityReport report = CheckBatches(*db, fixture, calls);
    EXPECT_NE(report.Text().find(damage.fault), std::string::npos) << report.Text();
}

INSTANTIATE_TEST_SUITE_P(Damages, BatchCheck, testing::ValuesIn(kDamages), CaseName());

}  // namespace
