// The period lock: per branch, the database refuses every write of a movement dated up to the
// end of the latest month with a live batch, whatever program writes and however it writes.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "appserver/closing/batches.h"
#include "appserver/closing/branch_closing.h"
#include "engine_test.h"
#include "peer.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Date;
using namespace testing_support;

// SQLite's RAISE in a trigger, and the SQLSTATE of check_violation.
constexpr const char* kSqliteRefused = "1811";
constexpr const char* kPostgresRefused = "23514";

std::string Insert(int id, const std::string& branch, const std::string& date) {
    return "INSERT INTO MOVESTOQUE (IDMOVESTOQUE, CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
           " QTMOVIMENTO, VRMOVIMENTO) VALUES (" +
           std::to_string(id) + ", '" + branch + "', 'P1', '" + date + "', 'E', 1, 2)";
}

// What the peer is told: SQLite's message is a literal of the trigger, so it names the branch
// and its lock but not the movement.
std::string Refusal(db::Engine engine, const std::string& until, const std::string& action,
                    std::int64_t id, const std::string& day) {
    const std::string closed = "Período contábil fechado para a filial 0001 até " + until + ": ";
    if (engine == db::Engine::Sqlite) {
        return std::string(kSqliteRefused) + " " + closed + action + " de movimento";
    }
    return std::string(kPostgresRefused) + " " + closed + action + " do movimento " +
           std::to_string(id) + " de " + day;
}

struct LockedWrite {
    const char* name;
    std::string sql;
    const char* action = "";  // "" when the write is allowed
    std::int64_t id = 0;      // the movement the refusal names (PostgreSQL)
    const char* day = "";
    std::vector<std::string> copied = {};  // rows of a COPY in place of `sql`
};

void PrintTo(const LockedWrite& write, std::ostream* os) {
    *os << write.name;
}

// Branch 0001 has January posted and February generated: closed up to 28/02/2026. Branch
// 0002 has no batch.
class PeriodLock : public EngineCaseTest<LockedWrite> {
protected:
    void SetUp() override {
        EngineCaseTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_db = m_database->Open();
        AddBranch(*m_db, "0001", "Matriz", "01");
        AddBranch(*m_db, "0002", "Filial", "01");
        AddProduct(*m_db, "P1", "Produto Um");
        AddMovement(*m_db, "0001", "P1", "2026-01-10", 'E', "10", "100.00");  // 1
        AddMovement(*m_db, "0001", "P1", "2026-01-20", 'S', "1", "0");        // 2
        AddMovement(*m_db, "0001", "P1", "2026-02-10", 'S', "4", "0");        // 3
        AddMovement(*m_db, "0001", "P1", "2026-03-10", 'E', "2", "30.00");    // 4
        AddMovement(*m_db, "0002", "P1", "2026-02-10", 'E', "1", "5.00");     // 5
        ASSERT_TRUE(GenerateBatch(*m_db, {}, "01", "0001", {2026, 1, 5}, "L1").Ok());
        ASSERT_EQ(PostBatch(*m_db, "01", "L1"), "");
        ASSERT_TRUE(GenerateBatch(*m_db, {}, "01", "0001", {2026, 2, 5}, "L2").Ok());
        m_peer = std::make_unique<Peer>(*m_database);
    }

    // The movements and their summaries, as text.
    std::string Contents() {
        std::string text;
        for (const char* sql :
             {"SELECT IDMOVESTOQUE, CDFILIAL, DTMOVIMENTO, QTMOVIMENTO FROM MOVESTOQUE ORDER BY 1",
              "SELECT CDFILIAL, MES, CDPRODUTO, NRMOVIMENTOS, QTENTRADAS, QTSAIDAS"
              " FROM RESUMOESTOQUE ORDER BY 1, 2, 3"}) {
            for (const db::RowView& row : m_db->Query(sql)) {
                for (int column = 0; column < row.ColumnCount(); ++column) {
                    text += (row.IsNull(column) ? "NULL" : std::string(row.Text(column))) + " ";
                }
                text += "\n";
            }
        }
        return text;
    }

    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<Peer> m_peer;
};

// A refused statement leaves nothing of itself behind; an allowed one goes through.
TEST_P(PeriodLock, RefusesExactlyTheWritesOfTheClosedPeriod) {
    const LockedWrite& write = Row();
    const std::string before = Contents();
    const std::string outcome =
        write.copied.empty() ? m_peer->Run(write.sql) : m_peer->Copy(write.copied);
    if (std::string(write.action).empty()) {
        EXPECT_EQ(outcome, "");
        return;
    }
    EXPECT_EQ(outcome, Refusal(Engine(), "28/02/2026", write.action, write.id, write.day));
    EXPECT_EQ(Contents(), before);
}

const LockedWrite kOnBothEngines[] = {
    {"InsertIntoTheGeneratedMonth", Insert(50, "0001", "2026-02-15"), "inclusão", 50, "15/02/2026"},
    {"InsertIntoThePostedMonth", Insert(50, "0001", "2026-01-15"), "inclusão", 50, "15/01/2026"},
    {"InsertBeforeAnyBatch", Insert(50, "0001", "2025-12-01"), "inclusão", 50, "01/12/2025"},
    {"InsertOnTheLockDate", Insert(50, "0001", "2026-02-28"), "inclusão", 50, "28/02/2026"},
    {"InsertTheDayAfter", Insert(50, "0001", "2026-03-01")},
    {"InsertIntoAnotherBranch", Insert(50, "0002", "2026-02-15")},
    {"SeveralRowsOneClosed",
     Insert(50, "0001", "2026-03-02") + ", (51, '0001', 'P1', '2026-02-27', 'E', 1, 2)", "inclusão",
     51, "27/02/2026"},
    {"UpdateInTheClosedPeriod", "UPDATE MOVESTOQUE SET QTMOVIMENTO = 5 WHERE IDMOVESTOQUE = 3",
     "alteração", 3, "10/02/2026"},
    {"UpdateIntoTheClosedPeriod",
     "UPDATE MOVESTOQUE SET DTMOVIMENTO = '2026-02-27' WHERE IDMOVESTOQUE = 4", "alteração", 4,
     "27/02/2026"},
    {"UpdateOutOfTheClosedPeriod",
     "UPDATE MOVESTOQUE SET DTMOVIMENTO = '2026-03-02' WHERE IDMOVESTOQUE = 3", "alteração", 3,
     "10/02/2026"},
    {"UpdateIntoTheClosedBranch", "UPDATE MOVESTOQUE SET CDFILIAL = '0001' WHERE IDMOVESTOQUE = 5",
     "alteração", 5, "10/02/2026"},
    {"UpdateOutOfTheClosedBranch", "UPDATE MOVESTOQUE SET CDFILIAL = '0002' WHERE IDMOVESTOQUE = 3",
     "alteração", 3, "10/02/2026"},
    {"UpdateInAnOpenMonth", "UPDATE MOVESTOQUE SET QTMOVIMENTO = 3 WHERE IDMOVESTOQUE = 4"},
    {"UpdateInAnotherBranch",
     "UPDATE MOVESTOQUE SET DTMOVIMENTO = '2026-01-05' WHERE IDMOVESTOQUE = 5"},
    {"DeleteInTheClosedPeriod", "DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = 1", "exclusão", 1,
     "10/01/2026"},
    {"DeleteTheWholeBranch", "DELETE FROM MOVESTOQUE WHERE CDFILIAL = '0001'", "exclusão", 1,
     "10/01/2026"},
    {"DeleteInAnOpenMonth", "DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = 4"},
};

// The same id (4, open) or a closed one (3), its date and branch open, through SQLite's
// conflict clauses.
const LockedWrite kOnSqlite[] = {
    {"InsertOrReplaceOfAClosedRow",
     "INSERT OR REPLACE INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)",
     "substituição"},
    {"ReplaceIntoTheClosedPeriod",
     "REPLACE INTO MOVESTOQUE VALUES (4, '0001', 'P1', '2026-02-15', 'E', 1, 2)", "inclusão"},
    {"ReplaceOfAnOpenRow",
     "REPLACE INTO MOVESTOQUE VALUES (4, '0001', 'P1', '2026-03-15', 'E', 1, 2)"},
    {"UpdateOrReplaceOverAClosedRow",
     "UPDATE OR REPLACE MOVESTOQUE SET IDMOVESTOQUE = 3 WHERE IDMOVESTOQUE = 4", "substituição"},
    {"ReplaceWithRecursiveTriggers",
     "PRAGMA recursive_triggers = ON;"
     " INSERT OR REPLACE INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)",
     "exclusão"},
    {"InsertOrIgnoreOfAClosedRow",
     "INSERT OR IGNORE INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)"},
    {"UpsertOfAClosedRow",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)"
     " ON CONFLICT (IDMOVESTOQUE) DO UPDATE SET DTMOVIMENTO = excluded.DTMOVIMENTO",
     "alteração"},
    {"UpsertDoingNothing",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)"
     " ON CONFLICT DO NOTHING"},
    {"OnTheLockDateWithATime", Insert(50, "0001", "2026-02-28 23:59:59"), "inclusão"},
};

const LockedWrite kOnPostgres[] = {
    {"OnConflictUpdatingAClosedRow",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)"
     " ON CONFLICT (IDMOVESTOQUE) DO UPDATE SET DTMOVIMENTO = excluded.DTMOVIMENTO",
     "alteração", 3, "10/02/2026"},
    {"OnConflictDoingNothing",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-15', 'E', 1, 2)"
     " ON CONFLICT DO NOTHING"},
    {"MergeUpdatingAClosedRow",
     "MERGE INTO MOVESTOQUE M USING (VALUES (3)) S (ID) ON M.IDMOVESTOQUE = S.ID"
     " WHEN MATCHED THEN UPDATE SET QTMOVIMENTO = 9",
     "alteração", 3, "10/02/2026"},
    {"MergeDeletingAClosedRow",
     "MERGE INTO MOVESTOQUE M USING (VALUES (3)) S (ID) ON M.IDMOVESTOQUE = S.ID"
     " WHEN MATCHED THEN DELETE",
     "exclusão", 3, "10/02/2026"},
    {"MergeInsertingIntoTheClosedPeriod",
     "MERGE INTO MOVESTOQUE M USING (VALUES (50, DATE '2026-02-15')) S (ID, DIA)"
     " ON M.IDMOVESTOQUE = S.ID WHEN NOT MATCHED THEN INSERT VALUES (S.ID, '0001', 'P1', S.DIA,"
     " 'E', 1, 2)",
     "inclusão", 50, "15/02/2026"},
    {"MergeInOpenMonths",
     "MERGE INTO MOVESTOQUE M USING (VALUES (4), (5), (50)) S (ID) ON M.IDMOVESTOQUE = S.ID"
     " WHEN MATCHED AND S.ID = 4 THEN DELETE WHEN MATCHED THEN UPDATE SET QTMOVIMENTO = 7"
     " WHEN NOT MATCHED THEN INSERT VALUES (S.ID, '0001', 'P1', '2026-04-01', 'E', 1, 2)"},
    {"Truncate", "TRUNCATE MOVESTOQUE", "exclusão por TRUNCATE", 1, "10/01/2026"},
    {"CopyWithOneClosedRow",
     "",
     "inclusão",
     7,
     "28/02/2026",
     {"0001\tP1\t2026-03-05\tE\t1\t2", "0001\tP1\t2026-02-28\tS\t1\t0",
      "0002\tP1\t2026-01-05\tE\t1\t2"}},
    {"CopyOfOpenRows",
     "",
     "",
     0,
     "",
     {"0001\tP1\t2026-03-05\tE\t1\t2", "0002\tP1\t2026-01-05\tE\t1\t2"}},
};

INSTANTIATE_TEST_SUITE_P(Engines, PeriodLock,
                         OnEngines({db::Engine::Sqlite, db::Engine::Postgres}, kOnBothEngines),
                         lvx::test::CaseName());
INSTANTIATE_TEST_SUITE_P(Sqlite, PeriodLock, OnEngines({db::Engine::Sqlite}, kOnSqlite),
                         lvx::test::CaseName());
INSTANTIATE_TEST_SUITE_P(Postgres, PeriodLock, OnEngines({db::Engine::Postgres}, kOnPostgres),
                         lvx::test::CaseName());

// Outflows in January to March of branch 0001, no batch yet.
class MovingLock : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        m_db = m_database->Open();
        AddBranch(*m_db, "0001", "Matriz", "01");
        AddProduct(*m_db, "P1", "Produto Um");
        AddMovement(*m_db, "0001", "P1", "2026-01-02", 'E', "30", "300.00");
        for (int month = 1; month <= 3; ++month) {
            AddMovement(*m_db, "0001", "P1", Date{2026, month, 20}.ToIso(), 'S', "1", "0");
        }
        m_peer = std::make_unique<Peer>(*m_database);
    }

    // The peer's insert of a movement on that day, refused up to `until` or allowed ("").
    void ExpectInsert(const std::string& date, const std::string& until) {
        SCOPED_TRACE(date);
        const std::string outcome = m_peer->Run(Insert(++m_id, "0001", date));
        if (until.empty()) {
            EXPECT_EQ(outcome, "");
        } else {
            EXPECT_EQ(outcome, Refusal(GetParam(), until, "inclusão", m_id,
                                       date.substr(8, 2) + "/" + date.substr(5, 2) + "/" +
                                           date.substr(0, 4)));
        }
    }

    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<Peer> m_peer;
    int m_id = 100;
};

// Generation moves the lock forward, over the months without a batch too; cancellation moves
// it back to the month of the latest batch left; a posted month stays closed for good.
TEST_P(MovingLock, FollowsTheLiveBatches) {
    ExpectInsert("2026-01-25", "");
    ASSERT_TRUE(GenerateBatch(*m_db, {}, "01", "0001", {2026, 1, 1}, "L1").Ok());
    ExpectInsert("2026-01-25", "31/01/2026");
    ExpectInsert("2026-02-05", "");
    ASSERT_TRUE(GenerateBatch(*m_db, {}, "01", "0001", {2026, 3, 1}, "L3").Ok());
    ExpectInsert("2026-02-06", "31/03/2026");
    ExpectInsert("2026-04-01", "");

    ASSERT_TRUE(CancelBatch(*m_db, "01", "0001", {2026, 3, 1}, {2026, 3, 31}, "").Ok());
    ExpectInsert("2026-02-06", "");
    ExpectInsert("2026-03-31", "");
    ExpectInsert("2026-01-26", "31/01/2026");

    ASSERT_EQ(PostBatch(*m_db, "01", "L1"), "");
    EXPECT_EQ(CancelBatch(*m_db, "01", "0001", {2026, 1, 1}, {2026, 1, 31}, "").answer,
              "Operação não permitida. Lote Contábil já foi contabilizado.");
    ExpectInsert("2026-01-27", "31/01/2026");
}

INSTANTIATE_TEST_SUITE_P(Engines, MovingLock,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

// A generation that starts while a program's movement of an earlier month is not yet
// committed waits for it: otherwise the movement would land in the closed period, missing
// from the opening of the frozen month. (One of the same month already makes the generation
// wait, on its month's change counter.)
TEST(PeriodLockOnPostgres, GenerationWaitsForTheMovementsUnderWay) {
    std::string reason;
    std::optional<TestDatabase> database = TestDatabase::Create(db::Engine::Postgres, &reason);
    if (!database) {
        GTEST_SKIP() << reason;
    }
    std::unique_ptr<db::Database> db = database->Open();
    AddBranch(*db, "0001", "Matriz", "01");
    AddProduct(*db, "P1", "Produto Um");
    AddMovement(*db, "0001", "P1", "2026-01-02", 'E', "10", "100.00");
    AddMovement(*db, "0001", "P1", "2026-01-20", 'S', "1", "0");
    Peer peer(*database);
    ASSERT_EQ(peer.Run("BEGIN; " + Insert(50, "0001", "2025-12-15")), "");
    auto generation = std::async(std::launch::async, [&] {
        std::unique_ptr<db::Database> server = database->Open();
        return GenerateBatch(*server, {}, "01", "0001", {2026, 1, 1}, "L1").answer;
    });
    // Until the generation waits for a lock, or is done without waiting.
    std::unique_ptr<db::Database> watcher = database->Open();
    while (generation.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready &&
           watcher->Query("SELECT 1 FROM pg_locks WHERE NOT granted").empty()) {
    }
    ASSERT_EQ(peer.Run("COMMIT"), "");
    ASSERT_EQ(generation.get(), "OK");
    BranchClosing frozen = LoadClosing(*db, {"0001", "Matriz", "01"}, {2026, 1});
    ASSERT_TRUE(frozen.batch);
    ASSERT_EQ(frozen.shown.size(), 1u);
    EXPECT_EQ(frozen.Shown(0).qtSaldoIni.ToString(6), "1.000000");
}

}  // namespace
