// A database from before the period lock: movements written into a month after its batch
// froze it. The month keeps showing and booking its frozen figures; init reports how far the
// movements are from them, the closing's rows carry the difference and the product's
// movements say which ones the frozen figures do not hold.
#include <gtest/gtest.h>

#include "appserver/closing/batches.h"
#include "appserver/closing/frozen_check.h"
#include "engine_test.h"
#include "protocol/closing.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using namespace testing_support;

const std::string kMonth =
    "Os movimentos de 01/2026 não dão mais os valores congelados no lote L1 em 2 produtos (P1, "
    "P2): o que foi lançado depois do fechamento fica fora do custo do mês.";
const std::string kP1 =
    "Quantidade Entradas 10,0000 no lote, 15,0000 pelos movimentos (+5,0000); Valor Entradas "
    "1.000,00 no lote, 1.600,00 pelos movimentos (+600,00); Custo Médio 100,000000 no lote, "
    "106,666667 pelos movimentos (+6,666667); Quantidade Saídas 4,0000 no lote, 5,0000 pelos "
    "movimentos (+1,0000); Valor Saídas 400,00 no lote, 533,33 pelos movimentos (+133,33); "
    "Quantidade Final 6,0000 no lote, 10,0000 pelos movimentos (+4,0000); Saldo Final 600,00 no "
    "lote, 1.066,67 pelos movimentos (+466,67)";
const std::string kP2 =
    "Quantidade Entradas 5,0000 no lote, 6,0000 pelos movimentos (+1,0000); Custo Médio "
    "10.000,000000 no lote, 8.333,333333 pelos movimentos (-1.666,666667); Quantidade Final "
    "5,0000 no lote, 6,0000 pelos movimentos (+1,0000)";

// The figures one to a line, as the closing's rows carry them.
std::string OneToALine(std::string figures) {
    for (std::size_t at; (at = figures.find("; ")) != std::string::npos;) {
        figures.replace(at, 2, "\n");
    }
    return figures;
}

std::string Insert(int id, const char* product, const char* day, char type, const char* qty,
                   const char* value) {
    return "INSERT INTO MOVESTOQUE (IDMOVESTOQUE, CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
           " QTMOVIMENTO, VRMOVIMENTO) VALUES (" +
           std::to_string(id) + ", '0001', '" + product + "', '" + day + "', '" + type + "', " +
           qty + ", " + value + ")";
}

// January of branch 0001, frozen by L1 with P1, P2 and P3.
std::unique_ptr<db::Database> JanuaryFrozen(const TestDatabase& database) {
    std::unique_ptr<db::Database> db = database.Open();
    AddBranch(*db, "0001", "Matriz", "01");
    for (const char* product : {"P1", "P2", "P3"}) {
        AddProduct(*db, product, std::string("Produto ") + product);
    }
    for (const std::string& sql : {Insert(1, "P1", "2026-01-05", 'E', "10", "1000"),
                                   Insert(2, "P1", "2026-01-10", 'S', "4", "0"),
                                   Insert(3, "P2", "2026-01-06", 'E', "5", "50000"),
                                   Insert(4, "P3", "2026-01-07", 'E', "2", "20"),
                                   Insert(5, "P3", "2026-01-09", 'S', "1", "0")}) {
        db->Execute(sql);
    }
    EXPECT_TRUE(GenerateBatch(*db, {}, "01", "0001", {2026, 1, 1}, "L1").Ok());
    return db;
}

// That January, then written to as no lock stopped (WriteLate): two movements of P1 added
// (one dated before an earlier one), a movement of P2 changed.
class FrozenCheck : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (!IsSkipped()) {
            m_db = JanuaryFrozen(*m_database);
            m_server = std::make_unique<ServerUnderTest>(m_database->Url());
        }
    }

    void WriteLate() {
        WriteBeforeThePeriodLock(*m_db, Insert(6, "P1", "2026-01-08", 'E', "5", "600") + "; " +
                                            Insert(7, "P1", "2026-01-25", 'S', "1", "0") +
                                            "; UPDATE MOVESTOQUE SET QTMOVIMENTO = 6"
                                            " WHERE IDMOVESTOQUE = 3");
    }

    proto::Table Answer(const std::string& method, std::vector<proto::Value> params) {
        proto::Result result = RpcClient(m_server->Port()).Ok(method, std::move(params));
        return std::get<proto::Table>(result.answer);
    }
    proto::Table Closing(int month) {
        const common::Month of{2026, month};
        return Answer("GetFechamentos", {std::string("0001"), proto::Date{of.FirstDay().ToSerial()},
                                         proto::Date{of.LastDay().ToSerial()}});
    }
    proto::Table Movements(int month, const std::string& product) {
        const common::Month of{2026, month};
        return Answer("GetMovimentos", {std::string("0001"), proto::Date{of.FirstDay().ToSerial()},
                                        proto::Date{of.LastDay().ToSerial()}, product});
    }

    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<ServerUnderTest> m_server;
};

TEST_P(FrozenCheck, AMonthItsMovementsStillGiveHasNothingToSay) {
    EXPECT_TRUE(MonthsThatDisagree(*m_db).empty());
    EXPECT_EQ(Closing(1).columns, proto::ClosingColumns());
    const proto::Table movements = Movements(1, "P1");
    ASSERT_EQ(movements.columns.size(), 5u);
    EXPECT_EQ(movements.columns[4].name, proto::kFrozenHoldColumn);
    for (const auto& row : movements.rows) {
        EXPECT_EQ(row[4], proto::Cell());
    }
    // A month without a batch holds nothing.
    EXPECT_EQ(Movements(2, "P1").columns.size(), 4u);
}

TEST_P(FrozenCheck, InitReportsEachProductTheMovementsNoLongerGive) {
    WriteLate();
    const std::vector<CheckedMonth> months = MonthsThatDisagree(*m_db);
    ASSERT_EQ(months.size(), 1u);
    EXPECT_EQ(months[0].batch.code, "L1");
    EXPECT_EQ(months[0].failure, "");
    ASSERT_EQ(months[0].differences.size(), 2u);
    EXPECT_EQ(DescribeMonth(months[0].batch, months[0].differences), kMonth);
    EXPECT_EQ(DescribeDifference(months[0].differences[0], "; "), kP1);
    EXPECT_EQ(DescribeDifference(months[0].differences[1], "; "), kP2);
}

TEST_P(FrozenCheck, TheMonthShowsItsFrozenFiguresWithTheDifferenceOnEveryRow) {
    WriteLate();
    const proto::Table closing = Closing(1);
    ASSERT_EQ(closing.columns.size(), 18u);
    EXPECT_EQ(closing.columns[17].name, proto::kFrozenDifferenceColumn);
    ASSERT_EQ(closing.rows.size(), 3u);
    EXPECT_EQ(closing.rows[0][3], proto::Cell(std::string("P1")));
    EXPECT_EQ(closing.rows[0][7], proto::Cell(10.0));  // the frozen inflows
    EXPECT_EQ(closing.rows[0][17], proto::Cell(kMonth + "\nEste produto:\n" + OneToALine(kP1)));
    EXPECT_EQ(closing.rows[1][17], proto::Cell(kMonth + "\nEste produto:\n" + OneToALine(kP2)));
    EXPECT_EQ(closing.rows[2][17], proto::Cell(kMonth));
}

TEST_P(FrozenCheck, MovementsTheFrozenFiguresDoNotHoldAreMarked) {
    WriteLate();
    // By date: 1, 6, 2, 7. The batch froze 1 and 2, the first two by id.
    const auto marks = [](const proto::Table& movements) {
        std::vector<proto::Cell> cells;
        for (const auto& row : movements.rows) {
            cells.push_back(row.back());
        }
        return cells;
    };
    const proto::Cell held;
    const proto::Cell after = std::string("N");
    EXPECT_EQ(marks(Movements(1, "P1")), (std::vector<proto::Cell>{held, after, held, after}));
    // A changed movement: no first movements add up to what was frozen.
    EXPECT_EQ(marks(Movements(1, "P2")), (std::vector<proto::Cell>{std::string("?")}));
    EXPECT_EQ(marks(Movements(1, "P3")), (std::vector<proto::Cell>{held, held}));
}

INSTANTIATE_TEST_SUITE_P(Engines, FrozenCheck,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

}  // namespace
