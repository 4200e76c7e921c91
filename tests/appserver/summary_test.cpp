// The summaries the database keeps of MOVESTOQUE, and the balances the server keeps, against
// closings recomputed from the movements alone.
#include <gtest/gtest.h>

#include <random>

#include "appserver/batches.h"
#include "appserver/schema.h"
#include "appserver/store.h"
#include "engine_test.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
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
        Month frozenMonth = Month::Of(*CivilDate::FromIso(frozen[0][0]->substr(0, 10)));
        ByCode figures;
        for (const db::Row& row : db.Query(
                 "SELECT CDPRODUTO, QTSALDOINI, VRSALDOINI, QTTOTALENTR, VRTOTALENTR, VRCUSTOCTBL,"
                 " QTTOTALSAID, VRSAIDAS, QTSALDOFIN, VRSALDOFIN FROM FECHACUSTOCTBL"
                 " WHERE IDLOTECTBL = ?",
                 {std::stoll(*frozen[0][1])})) {
            ClosingFigures& f = figures[*row[0]];
            Decimal* fields[] = {&f.qtSaldoIni,  &f.vrSaldoIni,  &f.qtTotalEntr,
                                 &f.vrTotalEntr, &f.vrCustoCtbl, &f.qtTotalSaid,
                                 &f.vrSaidas,    &f.qtSaldoFin,  &f.vrSaldoFin};
            for (std::size_t i = 0; i < std::size(fields); ++i) {
                *fields[i] = *Decimal::Parse(*row[i + 1]);
            }
        }
        if (frozenMonth == month) {
            return figures;
        }
        for (const auto& [product, f] : figures) {
            const ProductTable::Id id = products.Intern(product);
            opening.resize(std::max<std::size_t>(opening.size(), id + 1));
            opening[id] = f.Closing();
        }
        from = frozenMonth.Next();
    }
    std::map<Month, std::map<std::string, MonthTotals>> months;
    for (const db::Row& row : db.Query("SELECT CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
                                       " VRMOVIMENTO FROM MOVESTOQUE WHERE CDFILIAL = ?",
                                       {kBranch.code})) {
        Month moved = Month::Of(*CivilDate::FromIso(row[1]->substr(0, 10)));
        if (moved < from || month < moved) {
            continue;
        }
        MonthTotals& totals = months[moved][*row[0]];
        Decimal qty = *Decimal::Parse(*row[3], kQuantityPlaces);
        if (*row[2] == "E") {
            totals.qtIn += qty;
            totals.vrIn += *Decimal::Parse(*row[4], kValuePlaces);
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
    for (const auto& [product, f] : chain.Close(movements(month))) {
        closings.emplace(products.Code(product), f);
    }
    return closings;
}

// What the server answers, keeping balances the way GetFechamentos does.
ByCode Served(db::Database& db, Month month) {
    BranchClosing closing;
    {
        db::Transaction snapshot(db, db::TransactionKind::Read);
        closing = LoadClosing(db, kBranch, month);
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

class Summaries : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        // One connection writes as other programs do, another serves: what one server
        // keeps must go stale through the database, not through its memory.
        m_writer = m_database->Open();
        m_server = m_database->Open();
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
        return lock[0][0] && Month::Of(*CivilDate::FromIso(date.substr(0, 10))) <=
                                 Month::Of(*CivilDate::FromIso(*lock[0][0]));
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
    const bool sqlite = GetParam() == db::Engine::Sqlite;
    auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    auto date = [&](int month) {
        std::string day = CivilDate{2026, month, pick(1, 28)}.ToIso();
        return sqlite && pick(0, 4) == 0 ? day + " 14:05:00" : day;
    };
    // Its id, branch and date.
    auto anyMovement = [&]() -> std::optional<db::Row> {
        db::Rows rows = m_writer->Query(
            "SELECT IDMOVESTOQUE, CDFILIAL, DTMOVIMENTO FROM MOVESTOQUE ORDER BY 1");
        if (rows.empty()) {
            return std::nullopt;
        }
        db::Row row = rows[static_cast<std::size_t>(pick(0, static_cast<int>(rows.size()) - 1))];
        row[1] = row[1]->substr(0, 4);
        return row;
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
            if (std::optional<db::Row> moved = anyMovement()) {
                // Moves it to another product, month or kind, or changes its figures.
                const std::string day = date(month);
                Write(
                    Closed(*(*moved)[1], *(*moved)[2]) || Closed(*(*moved)[1], day),
                    "UPDATE MOVESTOQUE SET CDPRODUTO = ?, DTMOVIMENTO = ?, TPMOVIMENTO = ?,"
                    " QTMOVIMENTO = ?, VRMOVIMENTO = ? WHERE IDMOVESTOQUE = ?",
                    {Product(pick(0, kProducts - 1)), day, std::string(1, type), Amount(random, 4),
                     type == 'E' ? Amount(random, 2) : "0", std::stoll(*(*moved)[0])});
            }
        } else if (action < 17) {
            if (std::optional<db::Row> moved = anyMovement()) {
                Write(Closed(*(*moved)[1], *(*moved)[2]),
                      "DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = ?", {std::stoll(*(*moved)[0])});
            }
        } else if (action < 19) {
            GenerateBatch(*m_writer, {}, "01", kBranch.code, CivilDate{2026, month, 1},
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

// A database filled before it had summaries, or that kept balances one row per product:
// init sums what is there and replaces the old balances, and the closings stand as if the
// triggers had always run.
TEST_P(Summaries, InitSumsTheMovementsAlreadyThere) {
    AddMovement(*m_writer, kBranch.code, "P1", "2026-01-05", 'E', "3.5", "10.50");
    AddMovement(*m_writer, kBranch.code, "P1", "2026-02-05", 'S', "1.25", "0");
    AddMovement(*m_writer, kBranch.code, "P2", "2026-03-05", 'E', "2", "7");
    const bool sqlite = GetParam() == db::Engine::Sqlite;
    for (const char* trigger :
         {"TG_MOVESTOQUE_RESUMO_INS", "TG_MOVESTOQUE_RESUMO_UPD", "TG_MOVESTOQUE_RESUMO_DEL"}) {
        m_writer->ExecScript(std::string("DROP TRIGGER ") + trigger +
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

INSTANTIATE_TEST_SUITE_P(Engines, Summaries,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

}  // namespace
