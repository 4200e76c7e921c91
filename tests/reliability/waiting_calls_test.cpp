// A GeraLote that waits on a lock another program's connection holds (a movement written and
// not yet committed), against the server in a child process: it must never write what its
// caller was not told of, neither past its deadline nor once the caller has gone, and a stop
// must not wait for the lock.
#include <gtest/gtest.h>

#include <thread>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"
#include "tests/support/case_name.h"
#include "tests/support/engine_name.h"

namespace {

using namespace lvx::test;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace db = appserver::db;

// Another program's write transaction: a movement of the month, not committed until Release.
// On SQLite it holds the write lock; on PostgreSQL the lock that keeps a generation waiting
// for the writers of movements under way.
class HeldLock final {
public:
    HeldLock(const std::string& url, const BatchFixture& fixture)
        : m_db(db::Open(url)), m_transaction(*m_db, db::TransactionKind::Write) {
        m_db->Execute(
            "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
            " VRMOVIMENTO) VALUES (?, 'P0', ?, 'E', 1, 10)",
            {fixture.Branch(0), fixture.first.FirstDay().ToIso()});
    }
    void Release() { m_db->Rollback(); }

private:
    std::unique_ptr<db::Database> m_db;
    db::Transaction m_transaction;
};

std::int64_t Batches(const std::string& url) {
    return db::Open(url)->Query("SELECT COUNT(*) FROM LOTECTBL").at(0).Integer(0);
}

// Waits until the server has finished the call: its log shows the call's failure, or a batch
// was written. Gives whether the log shows it.
bool Finished(const AppServerProcess& server, const std::string& url, const std::string& failure) {
    const auto until = Clock::now() + seconds(20);
    while (Clock::now() < until) {
        if (server.Log().find(failure) != std::string::npos) {
            return true;
        }
        if (Batches(url) > 0) {
            return false;
        }
        std::this_thread::sleep_for(milliseconds(20));
    }
    return false;
}

struct WaitCase {
    const char* name;
    std::vector<std::string> options;  // of the server
    seconds clientTimeout;
    milliseconds held;   // how long the lock stays after the call was sent
    Outcome answered;    // what the client gets
    const char* logged;  // the failure the server logs
};

void PrintTo(const WaitCase& row, std::ostream* out) {
    *out << row.name;
}

const WaitCase kCases[] = {
    // The client waits 30 s; the server gives up after 1 s and says so.
    {"DeadlinePasses",
     {"--write-deadline", "1"},
     seconds(30),
     milliseconds(3000),
     Outcome::Failed,
     "Operação não concluída no prazo do servidor de aplicação: nada foi gravado. Tente "
     "novamente."},
    // The client gives up after 1 s and closes its connection; the lock goes a second later,
    // long before the server's deadline.
    {"ClientGoneBeforeCommit",
     {},
     seconds(1),
     milliseconds(2500),
     Outcome::Cut,
     "Operação não realizada: o cliente desconectou antes da gravação e nada foi gravado."},
};

class WaitingCalls : public testing::TestWithParam<std::tuple<db::Engine, WaitCase>> {
protected:
    void SetUp() override {
        std::string why;
        m_database = ScratchDatabase::Create(std::get<0>(GetParam()), why);
        if (!m_database) {
            GTEST_SKIP() << why;
        }
        m_fixture.Load(*db::Open(m_database->Url()));
    }

    std::unique_ptr<ScratchDatabase> m_database;
    BatchFixture m_fixture;
};

TEST_P(WaitingCalls, NothingIsWrittenThatTheCallerWasNotToldOf) {
    const WaitCase& row = std::get<1>(GetParam());
    AppServerProcess server(AppServerExecutable(), m_database->Url(), row.options);
    server.Start();
    const std::string branch = m_fixture.Branch(0);
    {
        HeldLock lock(m_database->Url(), m_fixture);
        Call call;
        std::thread client([&] {
            call = BatchClient(server.Port(), m_fixture, row.clientTimeout)
                       .Generate(branch, m_fixture.first, "A1");
        });
        std::this_thread::sleep_for(row.held);
        lock.Release();
        client.join();
        EXPECT_EQ(call.outcome, row.answered) << OutcomeName(call.outcome) << " " << call.detail;
        if (row.answered == Outcome::Failed) {
            EXPECT_EQ(call.detail, row.logged);
        }
    }
    EXPECT_TRUE(Finished(server, m_database->Url(), std::string("GeraLote: ") + row.logged))
        << server.Log();
    ASSERT_EQ(Batches(m_database->Url()), 0);
    // Served as ever once the lock is gone, and nothing of the first call stands in the way.
    Call again =
        BatchClient(server.Port(), m_fixture, seconds(30)).Generate(branch, m_fixture.first, "A1");
    EXPECT_EQ(again.outcome, Outcome::Ok) << again.detail;
    EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Engines, WaitingCalls,
                         testing::Combine(testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                                          testing::ValuesIn(kCases)),
                         CaseName());

// SIGTERM while the call waits: the unit gives the server 15 s (TimeoutStopSec) before it kills
// it, and a killed server could leave its clients without an answer.
class StopWhileWaiting : public testing::TestWithParam<db::Engine> {};

TEST_P(StopWhileWaiting, ExitsWithinFiveSecondsAndWritesNothing) {
    std::string why;
    std::unique_ptr<ScratchDatabase> database = ScratchDatabase::Create(GetParam(), why);
    if (!database) {
        GTEST_SKIP() << why;
    }
    BatchFixture fixture;
    fixture.Load(*db::Open(database->Url()));
    AppServerProcess server(AppServerExecutable(), database->Url());
    server.Start();
    HeldLock lock(database->Url(), fixture);
    Call call;
    std::thread client([&, port = server.Port()] {
        call = BatchClient(port, fixture, seconds(60))
                   .Generate(fixture.Branch(0), fixture.first, "A1");
    });
    std::this_thread::sleep_for(milliseconds(500));  // the call waits for the lock
    const auto stopping = Clock::now();
    const bool clean = server.Stop();
    const auto took = std::chrono::duration_cast<milliseconds>(Clock::now() - stopping);
    client.join();
    lock.Release();
    std::printf("[figure] SIGTERM while a generation waits for a lock (%s): %s after %lld ms\n",
                testing::PrintToString(GetParam()).c_str(),
                clean ? "exit status 0" : "no clean exit", static_cast<long long>(took.count()));
    EXPECT_TRUE(clean) << server.Log();
    EXPECT_LT(took, seconds(5));
    EXPECT_EQ(call.outcome, Outcome::Failed) << OutcomeName(call.outcome) << " " << call.detail;
    EXPECT_EQ(call.detail,
              "Operação interrompida: o servidor de aplicação está sendo encerrado e nada foi "
              "gravado. Tente novamente.");
    EXPECT_EQ(Batches(database->Url()), 0);
}

INSTANTIATE_TEST_SUITE_P(Engines, StopWhileWaiting,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres), CaseName());

}  // namespace
