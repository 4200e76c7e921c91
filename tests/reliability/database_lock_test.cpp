// Another session holds a table lock (what VACUUM FULL or ALTER TABLE take on PostgreSQL, a
// writer's transaction on SQLite) while calls that need the table pile up, more of them than
// the server has loops and workers: the opening, /health and /metrics answer all the same, and
// the calls waiting for the lock end with the server's words once its lock or statement
// timeout has passed.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "appserver/rpc/service.h"
#include "tests/appserver/support.h"
#include "tests/support/appserver_process.h"
#include "tests/support/case_name.h"
#include "tests/support/raw_socket.h"

namespace {

using namespace appserver;
using namespace testing_support;
using lvx::test::RawSocket;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kLoops = 4;
constexpr int kThreads = 2;
// Each of them more than the calls of its kind the server can run at once.
constexpr int kShortCalls = kLoops + 2;
constexpr int kLongCalls = kThreads + 1;
constexpr seconds kProbeDeadline{3};
constexpr seconds kCallDeadline{20};

const std::string kBusy = "Banco de dados ocupado. Tente novamente.";

struct LockCase {
    const char* name;
    db::Engine engine;
    // Run after BEGIN of a write transaction on the test's own connection.
    const char* lock;
    std::vector<std::string> options;
    // What the calls waiting for the lock end with; empty: the lock is let go once the
    // probes have answered, and then they succeed.
    std::string waitingEnd;
    // Whether a read (VdLote) waits for the lock, as it does on PostgreSQL; SQLite's readers
    // never wait for a writer.
    bool readsWait;
};

constexpr const char* kTableLock = "LOCK TABLE LOTECTBL IN ACCESS EXCLUSIVE MODE";

const LockCase kCases[] = {
    // A pool smaller than the calls: the health check must not need one of its connections.
    {"PostgresTableLock", db::Engine::Postgres, kTableLock, {"--pool-size", "2"}, "", true},
    {"PostgresLockTimeout", db::Engine::Postgres, kTableLock, {"--lock-timeout", "1"}, kBusy, true},
    {"PostgresStatementTimeout",
     db::Engine::Postgres,
     kTableLock,
     {"--lock-timeout", "60", "--statement-timeout", "1"},
     kBusy,
     true},
    {"SqliteWriteLock", db::Engine::Sqlite, "", {"--lock-timeout", "1"}, kBusy, false},
};

std::string VdLote() {
    return lvx::test::PostRequest(
        kObjectPath, proto::EncodeRequest(
                         {1,
                          "VdLote",
                          {proto::TextRef{"01"}, std::string("L1"), proto::Date{Serial(2026, 1, 1)},
                           proto::Date{Serial(2026, 1, 31)}}}));
}

std::string GeraLote(int i) {
    return lvx::test::PostRequest(
        kObjectPath,
        proto::EncodeRequest({1,
                              "GeraLote",
                              {proto::TextRef{"01"}, std::string("0001"),
                               proto::Date{Serial(2026, 1, 15)}, "L" + std::to_string(i)}}));
}

// The answer's error message; empty for a result.
std::string ErrorOf(const RawSocket::Answer& answer) {
    const proto::Response response = proto::DecodeResponse(answer.body);
    const auto* error = std::get_if<proto::RpcError>(&response.outcome);
    return error ? error->message : "";
}

class DatabaseLock : public testing::TestWithParam<LockCase> {
protected:
    void SetUp() override {
        std::string reason;
        m_database = TestDatabase::Create(GetParam().engine, &reason);
        if (!m_database) {
            GTEST_SKIP() << reason;
        }
        AddBranch(*m_database->Open(), "0001", "Matriz", "01");
    }

    std::optional<TestDatabase> m_database;
};

TEST_P(DatabaseLock, ServerAnswersWhileCallsWaitForTheLock) {
    const LockCase& row = GetParam();
    std::vector<std::string> options = {"--loops", std::to_string(kLoops), "--threads",
                                        std::to_string(kThreads)};
    options.insert(options.end(), row.options.begin(), row.options.end());
    lvx::test::AppServerProcess server(lvx::test::AppServerExecutable(), m_database->Url(),
                                       options);
    server.Start();

    std::unique_ptr<db::Database> locker = m_database->Open();
    locker->Begin(db::TransactionKind::Write);
    if (*row.lock) {
        locker->ExecScript(row.lock);
    }
    std::vector<std::unique_ptr<RawSocket>> shortCalls;
    std::vector<std::unique_ptr<RawSocket>> longCalls;
    for (int i = 0; i < kShortCalls; ++i) {
        shortCalls.push_back(std::make_unique<RawSocket>(server.Port()));
        shortCalls.back()->Send(VdLote());
    }
    for (int i = 0; i < kLongCalls; ++i) {
        longCalls.push_back(std::make_unique<RawSocket>(server.Port()));
        longCalls.back()->Send(GeraLote(i));
    }
    std::this_thread::sleep_for(milliseconds(300));  // every call under way

    struct Probe {
        const char* path;
        const char* holds;
    };
    for (const Probe probe : {Probe{kObjectPath, "VdLote"}, Probe{"/health", "ok"},
                              Probe{"/metrics", "lvx_http_open_connections"}}) {
        RawSocket socket(server.Port());
        socket.Send("GET " + std::string(probe.path) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const RawSocket::Answer answer = socket.ReadAnswer(kProbeDeadline);
        EXPECT_EQ(answer.status, 200) << probe.path << " " << answer.body;
        EXPECT_NE(answer.body.find(probe.holds), std::string::npos) << answer.body;
    }

    if (row.waitingEnd.empty()) {
        locker->Rollback();
    }
    const auto expect = [&](std::vector<std::unique_ptr<RawSocket>>& calls, bool waits) {
        for (auto& call : calls) {
            const RawSocket::Answer answer = call->ReadAnswer(kCallDeadline);
            ASSERT_EQ(answer.status, 200) << answer.head;
            EXPECT_EQ(ErrorOf(answer), waits ? row.waitingEnd : "") << answer.body;
        }
    };
    expect(shortCalls, row.readsWait);
    expect(longCalls, true);
    locker->Rollback();

    RawSocket after(server.Port());
    after.Send(VdLote());
    const RawSocket::Answer answer = after.ReadAnswer(kProbeDeadline);
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(ErrorOf(answer), "") << answer.body;
    EXPECT_TRUE(server.Stop()) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Locks, DatabaseLock, testing::ValuesIn(kCases), lvx::test::CaseName());

// A check that does not come back: GET /health answers 503 at its deadline, and at once while
// the check stays overdue; once it has returned, the next one answers 200.
TEST(HealthProbe, AnswersUnavailableWhileTheCheckIsOverdue) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    HttpOptions options;
    options.port = 0;
    options.healthDeadline = milliseconds(300);
    HttpServer server(endpoint, options);
    server.SetHealthCheck([released] { released.wait(); });
    const int port = server.Bind();
    std::thread serving([&] { server.Serve(); });

    RpcClient client(port);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(client.Get("/health").status, 503);
    }
    release.set_value();
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(client.Get("/health").status, 200);
    server.Stop();
    serving.join();
}

}  // namespace
