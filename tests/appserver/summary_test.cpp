// The summaries the database keeps of MOVESTOQUE, and the balances the server keeps, against
// closings recomputed from the movements alone.
#include <gtest/gtest.h>

#include <random>

#include "appserver/closing/batches.h"
#include "appserver/closing/branch_closing.h"
#include "appserver/closing/closing_writes.h"
#include "appserver/db/schema.h"
#include "engine_test.h"
#include "peer.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Date;
using common::Decimal;
using common::Month;
using namespace testing_support;

const Branch kBranch{"0001", "Matriz", "01"};
constexpr int kMonths = 4;  // January to April 2026
constexpr int kProducts = 5;

// One code with a blank, as kept balances must keep any code.
std::string Product(int p) {
    return (p == 3 ? "P " : "P") + std::to_string(p);
}

using ByCode = std::map<std::string, ClosingFigures>;

// The closing of every month straight from the movements: no summary, no kept balance. A
// month with a live batch stands as frozen, and the next one opens from it.
ByCode Recomputed(db::Database& db, Month month) {
    db::Rows frozen = db.Query(
        "SELECT DTCOMPCTBL, IDLOTECTBL FROM LOTECTBL WHERE CDFILIAL = ? AND STATUS <> 'X'"
        " AND DTCOMPCTBL <= ? ORDER BY DTCOMPCTBL DESC LIMIT 1",
        {kBranch.code, month.FirstDay().ToIso()});
    ProductTable products;
    Balances opening;
    Month from{2026, 1};
    if (!frozen.empty()) {
        Month frozenMonth = Month::Of(*Date::FromIso(frozen[0].Text(0)));
        ByCode figures;
        for (const db::RowView& row : db.Query(
                 "SELECT CDPRODUTO, QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL,"
                 " QTTOTALSAID, VRSAIDAS, QTSALDOFIN, VRSALDOFIN FROM FECHACUSTOCTBL"
                 " WHERE IDLOTECTBL = ?",
                 {frozen[0].Integer(1)})) {
            ClosingFigures& f = figures[std::string(row.Text(0))];
            Decimal* fields[] = {&f.qtSaldoIni,  &f.vrSaldoIni,  &f.qtTotalEntr,
                                 &f.vrTotalEntr, &f.vrCustoCtbl, &f.qtTotalSaid,
                                 &f.vrSaidas,    &f.qtSaldoFin,  &f.vrSaldoFin};
            for (std::size_t i = 0; i < std::size(fields); ++i) {
                *fields[i] = *Decimal::Parse(row.Text(static_cast<int>(i) + 1), 6);
            }
        }
        if (frozenMonth == month) {
            return figures;
        }
        for (const auto& [product, f] : figures) {
            const ProductTable::Id id = products.Intern(product);
            opening.resize(std::max<std::size_t>(opening.size(), id + 1));
            opening[id] = ClosingBalance(f);
        }
        from = frozenMonth.Next();
    }
    std::map<Month, std::map<std::string, MonthTotals>> months;
    for (const db::RowView& row :
         db.Query("SELECT CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
                  " VRMOVIMENTO FROM MOVESTOQUE WHERE CDFILIAL = ?",
                  {kBranch.code})) {
        Month moved = Month::Of(*Date::FromIso(row.Text(1)));
        if (moved < from || month < moved) {
            continue;
        }
        MonthTotals& totals = months[moved][std::string(row.Text(0))];
        Decimal qty = *Decimal::Parse(row.Text(3), kQuantityPlaces);
        if (row.Text(2) == "E") {
            totals.qtIn += qty;
            totals.vrIn += *Decimal::Parse(row.Text(4), kValuePlaces);
        } else {
            totals.qtOut += qty;
        }
    }
    auto movements = [&](Month m) {
        MonthMovements moved;
        for (const auto& [product, totals] : months[m]) {
            moved.push_back({products.Intern(product), totals});
        }
        return moved;
    };
    ClosingChain chain(std::move(opening));
    for (Month m = from; m < month; m = m.Next()) {
        chain.Advance(movements(m));
    }
    ByCode closings;
    MonthClosing closing;
    closing.Open(chain.Current());
    for (const auto& [product, totals] : movements(month)) {
        closing.Move(product, totals);
    }
    for (const auto& [product, f] : closing.All()) {
        closings.emplace(products.Code(product), f);
    }
    return closings;
}

// What the server answers, keeping balances the way GetFechamentos does.
ByCode Served(db::Database& db, Month month) {
    BranchClosing closing;
    {
        db::Transaction snapshot(db, db::TransactionKind::Read);
        closing = LoadClosing(db, kBranch, month, ClosingUse::Figures);
    }
    if (closing.toKeep) {
        KeepClosingBalances(db, kBranch, *closing.toKeep);
    }
    ByCode closings;
    for (const ProductClosing& row : closing.all) {
        closings.emplace(closing.Code(row), row.figures);
    }
    return closings;
}

template <class Param>
class SummariesOf : public EngineTestOf<Param> {
protected:
    void SetUp() override {
        EngineTestOf<Param>::SetUp();
        if (this->IsSkipped()) {
            return;
        }
        // One connection writes as other programs do, another serves: what one server
        // keeps must go stale through the database, not through its memory.
        m_writer = this->m_database->Open();
        m_server = this->m_database->Open();
        AddBranch(*m_writer, kBranch.code, kBranch.name, kBranch.company);
        AddBranch(*m_writer, "0002", "Filial", "01");
        for (int p = 0; p < kProducts; ++p) {
            AddProduct(*m_writer, Product(p), "Produto " + std::to_string(kProducts - p));
        }
    }

    void ExpectServedAsRecomputed(const std::string& when) {
        for (int m = 1; m <= kMonths; ++m) {
            SCOPED_TRACE(when + ", month " + std::to_string(m));
            ByCode served = Served(*m_server, {2026, m});
            ByCode recomputed = Recomputed(*m_writer, {2026, m});
            ASSERT_EQ(served.size(), recomputed.size());
            for (const auto& [product, f] : recomputed) {
                ASSERT_TRUE(served.contains(product)) << product;
                EXPECT_EQ(served[product], f) << product;
            }
        }
    }

    // A movement of the branch on that day lies in its closed period: up to the end of the
    // latest month with a live batch.
    bool Closed(const std::string& branch, const std::string& date) {
        db::Rows lock = m_writer->Query(
            "SELECT MAX(DTCOMPCTBL) FROM LOTECTBL WHERE CDFILIAL = ? AND STATUS <> 'X'", {branch});
        return !lock[0].IsNull(0) && Month::Of(*Date::FromIso(date.substr(0, 10))) <=
                                         Month::Of(*Date::FromIso(lock[0].Text(0)));
    }

    // A peer's write: the database refuses it when it touches the closed period.
    void Write(bool closed, const std::string& sql, const db::Params& params) {
        if (!closed) {
            m_writer->Execute(sql, params);
            return;
        }
        try {
            m_writer->Execute(sql, params);
            ADD_FAILURE() << "written into the closed period: " << sql;
        } catch (const db::DbError& error) {
            EXPECT_NE(std::string(error.what()).find("Período contábil fechado para a filial "),
                      std::string::npos)
                << error.what();
        }
    }

    std::unique_ptr<db::Database> m_writer;
    std::unique_ptr<db::Database> m_server;
};

using Summaries = SummariesOf<db::Engine>;

// A positive amount with up to `places` decimals, as text.
std::string Amount(std::mt19937& random, int places) {
    const int units = std::uniform_int_distribution<int>(1, 60000)(random);
    const int decimals = std::uniform_int_distribution<int>(0, places)(random);
    int scale = 1;
    for (int i = 0; i < decimals; ++i) {
        scale *= 10;
    }
    std::string fraction = std::to_string(scale + units % scale).substr(1);
    return std::to_string(units / scale) + (decimals == 0 ? "" : "." + fraction);
}

// Inserts, updates and deletes by plain SQL in any order, batches generated and cancelled
// between them, the writes into the closed period refused: every closing the server gives,
// through its summaries and kept balances, equals the one recomputed from the movements,
// digit for digit.
TEST_P(Summaries, AnySequenceOfChangesClosesAsTheMovementsAlone) {
    std::mt19937 random(20261218);
    const bool sqlite = Engine() == db::Engine::Sqlite;
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto date = [&](int month) {
        std::string day = Date{2026, month, pick(1, 28)}.ToIso();
        return sqlite && pick(0, 4) == 0 ? day + " 14:05:00" : day;
    };
    struct Movement {
        std::int64_t id;
        std::string branch;
        std::string date;
    };
    auto anyMovement = [&]() -> std::optional<Movement> {
        db::Rows rows = m_writer->Query(
            "SELECT IDMOVESTOQUE, CDFILIAL, DTMOVIMENTO FROM MOVESTOQUE ORDER BY 1");
        if (rows.empty()) {
            return std::nullopt;
        }
        const db::RowView& row =
            rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
        return Movement{row.Integer(0), std::string(row.Text(1).substr(0, 4)),
                        std::string(row.Text(2))};
    };
    int batches = 0;
    for (int step = 0; step < 240; ++step) {
        int action = pick(0, 19);
        int month = pick(1, kMonths);
        char type = pick(0, 2) == 0 ? 'S' : 'E';
        if (action < 10) {
            const std::string branch = pick(0, 5) == 0 ? "0002" : kBranch.code;
            const std::string day = date(month);
            Write(Closed(branch, day),
                  "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
                  " QTMOVIMENTO, VRMOVIMENTO) VALUES (?, ?, ?, ?, ?, ?)",
                  {branch, Product(pick(0, kProducts - 1)), day, std::string(1, type),
                   Amount(random, 4), type == 'E' ? Amount(random, 2) : "0"});
        } else if (action < 14) {
            if (std::optional<Movement> moved = anyMovement()) {
                // Moves it to another product, month or kind, or changes its figures.
                const std::string day = date(month);
                Write(Closed(moved->branch, moved->date) || Closed(moved->branch, day),
                      "UPDATE MOVESTOQUE SET CDPRODUTO = ?, DTMOVIMENTO = ?, TPMOVIMENTO = ?,"
                      " QTMOVIMENTO = ?, VRMOVIMENTO = ? WHERE IDMOVESTOQUE = ?",
                      {Product(pick(0, kProducts - 1)), day, std::string(1, type),
                       Amount(random, 4), type == 'E' ? Amount(random, 2) : "0", moved->id});
            }
        } else if (action < 17) {
            if (std::optional<Movement> moved = anyMovement()) {
                Write(Closed(moved->branch, moved->date),
                      "DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = ?", {moved->id});
            }
        } else if (action < 19) {
            GenerateBatch(*m_writer, {}, "01", kBranch.code, Date{2026, month, 1},
                          "L" + std::to_string(++batches));
        } else {
            Month cancelled{2026, month};
            CancelBatch(*m_writer, "01", kBranch.code, cancelled.FirstDay(), cancelled.LastDay(),
                        "");
        }
        if (step % 12 == 11) {
            ExpectServedAsRecomputed("after step " + std::to_string(step));
            if (HasFailure()) {
                return;
            }
        }
    }
}

// PostgreSQL: a writer of a month before the balances, still under way when they are kept,
// looked for kept balances before there were any and marked nothing: the keeper, who cannot
// see its change yet, must not keep them.
TEST_P(Summaries, NoBalancesKeptPastAWriterUnderWay) {
    if (Engine() != db::Engine::Postgres) {
        GTEST_SKIP() << "SQLite's writers take turns";
    }
    for (int m = 1; m <= 3; ++m) {
        AddMovement(*m_writer, kBranch.code, "P1", Date{2026, m, 5}.ToIso(), 'E', "2", "10.00");
    }
    BranchClosing closing;
    {
        db::Transaction snapshot(*m_server, db::TransactionKind::Read);
        closing = LoadClosing(*m_server, kBranch, {2026, 4});
    }
    ASSERT_TRUE(closing.toKeep);
    {
        db::Transaction writing(*m_writer, db::TransactionKind::Write);
        AddMovement(*m_writer, kBranch.code, "P1", "2026-01-20", 'S', "1", "0");
        EXPECT_THROW(KeepClosingBalances(*m_server, kBranch, *closing.toKeep), db::DbError);
        writing.Commit();
    }
    ExpectServedAsRecomputed("after the writer");
}

// A database filled before it had summaries, or that kept balances one row per product:
// init sums what is there and replaces the old balances, and the closings stand as if the
// triggers had always run.
TEST_P(Summaries, InitSumsTheMovementsAlreadyThere) {
    AddMovement(*m_writer, kBranch.code, "P1", "2026-01-05", 'E', "3.5", "10.50");
    AddMovement(*m_writer, kBranch.code, "P1", "2026-02-05", 'S', "1.25", "0");
    AddMovement(*m_writer, kBranch.code, "P2", "2026-03-05", 'E', "2", "7");
    const bool sqlite = Engine() == db::Engine::Sqlite;
    for (const db::RowView& trigger : m_writer->Query(
             sqlite ? "SELECT name FROM sqlite_master WHERE type = 'trigger' AND"
                      " tbl_name = 'MOVESTOQUE' AND name NOT LIKE '%PERIODO%'"
                    : "SELECT tgname FROM pg_trigger WHERE tgrelid = 'movestoque'::regclass"
                      " AND tgname LIKE '%resumo%' AND tgname NOT LIKE '%trunc'")) {
        m_writer->ExecScript("DROP TRIGGER " + std::string(trigger.Text(0)) +
                             (sqlite ? "" : " ON MOVESTOQUE"));
    }
    m_writer->ExecScript(
        "DROP TABLE RESUMOESTOQUE; DROP TABLE SALDOSGUARDADOS;"
        " CREATE TABLE SALDOMES (CDFILIAL CHAR(4), MES CHAR(7), NRALTERACOES BIGINT);"
        " CREATE TABLE SALDOESTOQUE (CDFILIAL CHAR(4), MES CHAR(7), CDPRODUTO VARCHAR(10),"
        " QTSALDO BIGINT, VRSALDO BIGINT, VRCUSTO BIGINT);"
        " INSERT INTO SALDOMES VALUES ('0001', '2026-02', 0);"
        " INSERT INTO SALDOESTOQUE VALUES ('0001', '2026-02', 'P1', 1, 1, 1)");
    AddMovement(*m_writer, kBranch.code, "P2", "2026-03-06", 'S', "0.5", "0");

    CreateSchema(*m_writer);
    ExpectServedAsRecomputed("after init");
    AddMovement(*m_writer, kBranch.code, "P2", "2026-04-06", 'E', "1", "1");
    ExpectServedAsRecomputed("after a movement");
}

// Balances kept before they carried the branch's change number cannot tell which products
// changed since: init drops them, though their counters still match.
TEST_P(Summaries, InitDropsBalancesKeptWithoutTheChangeNumber) {
    AddMovement(*m_writer, kBranch.code, "P1", "2026-01-05", 'E', "3", "9.00");
    m_writer->ExecScript(
        "DROP TABLE SALDOSGUARDADOS;"
        " CREATE TABLE SALDOSGUARDADOS (CDFILIAL CHAR(4) NOT NULL, MES CHAR(7) NOT NULL,"
        " NRALTERACOES BIGINT NOT NULL, SALDOS TEXT NOT NULL, PRIMARY KEY (CDFILIAL, MES));"
        " INSERT INTO SALDOSGUARDADOS VALUES ('0001', '2026-02', 0,"
        " '2 P1 1000000 1000000 1000000\n')");

    CreateSchema(*m_writer);
    ExpectServedAsRecomputed("after init");
}

// A SQLite database whose triggers did not yet take away the row a REPLACE removes, and
// counted it twice: init writes the triggers anew and sums the movements again.
TEST(SummariesOnSqlite, InitReplacesTriggersOfAnOlderFormAndSumsAgain) {
    std::string reason;
    std::optional<TestDatabase> database = TestDatabase::Create(db::Engine::Sqlite, &reason);
    ASSERT_TRUE(database) << reason;
    std::unique_ptr<db::Database> db = database->Open();
    AddBranch(*db, kBranch.code, kBranch.name, kBranch.company);
    AddProduct(*db, "P1", "Produto");
    AddMovement(*db, kBranch.code, "P1", "2026-01-05", 'E', "3", "9.00");
    db->ExecScript(
        "DROP TRIGGER TG_MOVESTOQUE_RESUMO_SUBST_INS;"
        " REPLACE INTO MOVESTOQUE VALUES (1, '0001', 'P1', '2026-01-05', 'E', 4, 12)");
    ASSERT_EQ(db->Query("SELECT NRMOVIMENTOS FROM RESUMOESTOQUE")[0].Integer(0), 2);

    CreateSchema(*db);
    EXPECT_EQ(TextsOf(db->Query("SELECT NRMOVIMENTOS, QTENTRADAS FROM RESUMOESTOQUE")),
              (Texts{{"1", "40000"}}));
    db->ExecScript("REPLACE INTO MOVESTOQUE VALUES (1, '0001', 'P1', '2026-01-05', 'E', 5, 15)");
    EXPECT_EQ(TextsOf(db->Query("SELECT NRMOVIMENTOS, QTENTRADAS FROM RESUMOESTOQUE")),
              (Texts{{"1", "50000"}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, Summaries,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

// One way another program can write MOVESTOQUE: its statements, or rows of a COPY.
struct WriteForm {
    const char* name;
    std::string sql;
    std::vector<std::string> copied = {};
};

void PrintTo(const WriteForm& form, std::ostream* os) {
    *os << form.name;
}

// Movements 1 to 8 in January to April, one of them of the other branch, then products that
// no write form touches: balances kept before a write stay right for them, and the products
// the write changed are summed again beside them.
class WriteForms : public SummariesOf<std::tuple<db::Engine, WriteForm>> {
protected:
    void SetUp() override {
        SummariesOf::SetUp();
        if (IsSkipped()) {
            return;
        }
        for (auto [branch, product, date, type, qty, value] :
             {std::tuple{"0001", 1, "2026-01-05", 'E', "10", "100.00"},
              {"0001", 1, "2026-01-20", 'S', "2", "0"},
              {"0001", 2, "2026-02-05", 'E', "4", "10.00"},
              {"0001", 1, "2026-02-10", 'S', "1", "0"},
              {"0001", 2, "2026-03-05", 'S', "1", "0"},
              {"0001", 1, "2026-03-07", 'E', "1.5", "3.30"},
              {"0002", 1, "2026-02-05", 'E', "1", "1.00"},
              {"0001", 3, "2026-04-01", 'E', "2", "2.00"}}) {
            AddMovement(*m_writer, branch, Product(product), date, type, qty, value);
        }
        for (int p = kProducts; p < kProducts + 6; ++p) {
            AddProduct(*m_writer, Product(p), "Intocado " + std::to_string(p));
            AddMovement(*m_writer, kBranch.code, Product(p), "2026-01-1" + std::to_string(p % 10),
                        'E', std::to_string(p), std::to_string(p * 3) + ".10");
        }
    }
};

// Whatever form the write takes, the summaries follow the movements: every closing, from
// balances kept before the write or summed anew, equals the recomputation.
TEST_P(WriteForms, EveryClosingAsTheMovementsAlone) {
    const WriteForm& form = std::get<1>(GetParam());
    ExpectServedAsRecomputed("before");
    Peer peer(*m_database);
    ASSERT_EQ(form.copied.empty() ? peer.Run(form.sql) : peer.Copy(form.copied), "");
    ExpectServedAsRecomputed(form.name);
}

const WriteForm kOnBothEngines[] = {
    {"Insert",
     "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
     " VRMOVIMENTO) VALUES ('0001', 'P1', '2026-02-15', 'E', 3, 9.99)"},
    {"InsertOfSeveralRows",
     "INSERT INTO MOVESTOQUE VALUES (20, '0001', 'P4', '2026-01-15', 'E', 3, 9.99),"
     " (21, '0001', 'P4', '2026-03-15', 'S', 1, 0), (22, '0002', 'P4', '2026-03-15', 'E', 1, 1)"},
    {"Update",
     "UPDATE MOVESTOQUE SET DTMOVIMENTO = '2026-03-15', QTMOVIMENTO = 7"
     " WHERE IDMOVESTOQUE = 3"},
    {"UpdateOfTheKey", "UPDATE MOVESTOQUE SET IDMOVESTOQUE = 100 WHERE IDMOVESTOQUE = 3"},
    {"UpdateOfSeveralRows",
     "UPDATE MOVESTOQUE SET CDPRODUTO = 'P4', TPMOVIMENTO = 'S' WHERE IDMOVESTOQUE > 4"},
    {"Delete", "DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = 4"},
    {"DeleteOfEveryRow", "DELETE FROM MOVESTOQUE"},
    {"UpsertUpdating",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'S', 5, 0),"
     " (30, '0001', 'P2', '2026-04-11', 'E', 1, 1) ON CONFLICT (IDMOVESTOQUE) DO UPDATE SET"
     " CDPRODUTO = excluded.CDPRODUTO, DTMOVIMENTO = excluded.DTMOVIMENTO,"
     " TPMOVIMENTO = excluded.TPMOVIMENTO, QTMOVIMENTO = excluded.QTMOVIMENTO,"
     " VRMOVIMENTO = excluded.VRMOVIMENTO"},
    {"UpsertChangingTheKey",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'S', 5, 0)"
     " ON CONFLICT (IDMOVESTOQUE) DO UPDATE SET IDMOVESTOQUE = 40"},
    {"UpsertDoingNothing",
     "INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'S', 5, 0),"
     " (30, '0001', 'P2', '2026-04-11', 'E', 1, 1) ON CONFLICT DO NOTHING"},
};

// REPLACE removes the row it replaces without the delete triggers.
const WriteForm kOnSqlite[] = {
    {"InsertOrReplace",
     "INSERT OR REPLACE INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'E', 5, 50)"},
    {"InsertOrReplaceWithoutConflict",
     "INSERT OR REPLACE INTO MOVESTOQUE VALUES (200, '0001', 'P4', '2026-04-10', 'E', 5, 50)"},
    {"ReplaceInto",
     "REPLACE INTO MOVESTOQUE (IDMOVESTOQUE, CDFILIAL, CDPRODUTO, DTMOVIMENTO,"
     " TPMOVIMENTO, QTMOVIMENTO) VALUES (1, '0001', 'P1', '2026-01-05', 'S', 3)"},
    {"ReplaceOfTheSameRowTwice",
     "REPLACE INTO MOVESTOQUE VALUES (5, '0001', 'P2', '2026-02-06', 'E', 1, 1),"
     " (5, '0001', 'P 3', '2026-03-06', 'E', 2, 2)"},
    {"ReplaceTakingTheDefaultForNull",
     "INSERT OR REPLACE INTO MOVESTOQUE VALUES (3, '0001', 'P2', '2026-02-05', 'E', 4, NULL)"},
    {"ReplaceWithRecursiveTriggers",
     "PRAGMA recursive_triggers = ON;"
     " INSERT OR REPLACE INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'E', 5, 50)"},
    {"UpdateOrReplace", "UPDATE OR REPLACE MOVESTOQUE SET IDMOVESTOQUE = 3 WHERE IDMOVESTOQUE = 5"},
    {"UpdateOrReplaceWithRecursiveTriggers",
     "PRAGMA recursive_triggers = ON;"
     " UPDATE OR REPLACE MOVESTOQUE SET IDMOVESTOQUE = 3 WHERE IDMOVESTOQUE = 5"},
    {"UpdateOrReplaceShiftingKeys",
     "UPDATE OR REPLACE MOVESTOQUE SET IDMOVESTOQUE = IDMOVESTOQUE + 1"
     " WHERE IDMOVESTOQUE BETWEEN 3 AND 5"},
    {"InsertOrIgnore",
     "INSERT OR IGNORE INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'E', 5, 50),"
     " (300, '0001', 'P4', '2026-04-10', 'E', 5, 50)"},
    {"IgnoredConflictThenTheIdAgain",
     "INSERT OR IGNORE INTO MOVESTOQUE VALUES (3, '0001', 'P4', '2026-04-10', 'E', 5, 50);"
     " DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = 3;"
     " INSERT INTO MOVESTOQUE VALUES (3, '0001', 'P1', '2026-03-10', 'S', 1, 0);"
     " UPDATE MOVESTOQUE SET QTMOVIMENTO = 2 WHERE IDMOVESTOQUE = 3"},
    {"IgnoredConflictThenAnInsertTakingTheLastId",
     "INSERT OR IGNORE INTO MOVESTOQUE VALUES (8, '0001', 'P4', '2026-04-10', 'E', 5, 50);"
     " DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = 8;"
     " INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO)"
     " VALUES ('0001', 'P1', '2026-03-10', 'S', 1)"},
    {"UpdateOrIgnore",
     "UPDATE OR IGNORE MOVESTOQUE SET IDMOVESTOQUE = 3, QTMOVIMENTO = 9 WHERE IDMOVESTOQUE = 5"},
};

// MERGE inserts, updates and deletes in one statement; COPY and TRUNCATE are bulk.
const WriteForm kOnPostgres[] = {
    {"Merge",
     "MERGE INTO MOVESTOQUE M USING (VALUES (2), (3), (50)) S (ID)"
     " ON M.IDMOVESTOQUE = S.ID WHEN MATCHED AND S.ID = 2 THEN DELETE"
     " WHEN MATCHED THEN UPDATE SET DTMOVIMENTO = '2026-04-02', QTMOVIMENTO = 2"
     " WHEN NOT MATCHED THEN INSERT VALUES (S.ID, '0001', 'P2', '2026-01-03', 'E', 6, 6)"},
    {"Copy",
     "",
     {"0001\tP1\t2026-01-25\tE\t2.5\t7.25", "0001\tP 3\t2026-03-25\tS\t1\t0",
      "0002\tP1\t2026-01-25\tE\t1\t1"}},
    {"Truncate", "TRUNCATE MOVESTOQUE"},
};

INSTANTIATE_TEST_SUITE_P(Engines, WriteForms,
                         OnEngines({db::Engine::Sqlite, db::Engine::Postgres}, kOnBothEngines),
                         lvx::test::CaseName());
INSTANTIATE_TEST_SUITE_P(Sqlite, WriteForms, OnEngines({db::Engine::Sqlite}, kOnSqlite),
                         lvx::test::CaseName());
INSTANTIATE_TEST_SUITE_P(Postgres, WriteForms, OnEngines({db::Engine::Postgres}, kOnPostgres),
                         lvx::test::CaseName());

}  // namespace
