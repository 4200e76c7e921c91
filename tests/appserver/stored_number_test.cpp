// A stored value the server cannot take as a number fails the call with its place in words:
// the table, the column, the row's key and the value, and whether it is no number or a number
// beyond what the server holds.
#include <gtest/gtest.h>

#include "appserver/closing/batches.h"
#include "engine_test.h"
#include "peer.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using namespace testing_support;

constexpr const char* kBeyond = " (o servidor guarda até ±9223372036854,775807)";

struct StoredNumber {
    const char* name;
    bool frozen;      // January's batch generated before the write
    std::string sql;  // written by another program
    std::string failure;
    std::string postgresValue = {};  // when PostgreSQL prints the value otherwise
};

void PrintTo(const StoredNumber& row, std::ostream* os) {
    *os << row.name;
}

// 93 inflows of the most a movement holds: a month's sum past the server's range.
std::string NinetyThreeLargeInflows() {
    std::string sql =
        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
        " VRMOVIMENTO) VALUES ";
    for (int i = 0; i < 93; ++i) {
        sql +=
            std::string(i == 0 ? "" : ", ") + "('0001', 'P2', '2026-01-07', 'E', 99999999999, 1)";
    }
    return sql;
}

// Branch 0001 moves P1 in January, movement 1 an inflow and movement 2 an outflow, frozen
// when the case says; then another program writes the case's statement.
void Prepare(const TestDatabase& database, const StoredNumber& row) {
    std::unique_ptr<db::Database> db = database.Open();
    AddBranch(*db, "0001", "Matriz", "01");
    AddProduct(*db, "P1", "Produto Um");
    AddProduct(*db, "P2", "Produto Dois");
    AddMovement(*db, "0001", "P1", "2026-01-05", 'E', "10", "100.00");
    AddMovement(*db, "0001", "P1", "2026-01-06", 'S', "1", "0");
    if (row.frozen) {
        ASSERT_TRUE(GenerateBatch(*db, {}, "01", "0001", {2026, 1, 1}, "L1").Ok());
    }
    ASSERT_EQ(Peer(database).Run(row.sql), "");
}

class StoredNumbers : public EngineCaseTest<StoredNumber> {
protected:
    std::string Failure(const std::string& method, std::vector<proto::Value> params) {
        const proto::Response response = RpcClient(m_server->Port()).Call(method, params);
        const auto* error = std::get_if<proto::RpcError>(&response.outcome);
        return error ? error->message : "answered";
    }

    std::unique_ptr<ServerUnderTest> m_server;
};

TEST_P(StoredNumbers, NameTheirPlaceAndWhyTheyAreNoNumber) {
    ASSERT_NO_FATAL_FAILURE(Prepare(*m_database, Row()));
    m_server = std::make_unique<ServerUnderTest>(m_database->Url());
    std::string failure = "Erro no banco de dados: " + Row().failure;
    if (Engine() == db::Engine::Postgres && !Row().postgresValue.empty()) {
        const std::size_t quote = failure.find('\'');
        failure.replace(quote + 1, failure.find('\'', quote + 1) - quote - 1, Row().postgresValue);
    }
    const proto::Value first = proto::Date{Serial(2026, 1, 1)};
    const proto::Value last = proto::Date{Serial(2026, 1, 31)};
    EXPECT_EQ(Failure("GetFechamentos", {std::string("0001"), first, last}), failure);
    if (Row().failure.starts_with("MOVESTOQUE.")) {
        EXPECT_EQ(Failure("GetMovimentos", {std::string("0001"), first, last, std::string("P1")}),
                  failure);
    }
}

const StoredNumber kOnBothEngines[] = {
    {"MonthSumBeyondTheRange", false, NinetyThreeLargeInflows(),
     "RESUMOESTOQUE.QTENTRADAS da linha CDFILIAL 0001, MES 2026-01, CDPRODUTO P2: valor fora do "
     "intervalo '9299999999907.0000'" +
         std::string(kBeyond)},
    {"FrozenFigureBeyondTheRange", true,
     "UPDATE FECHACUSTOCTBL SET VRSAIDAS = 1000000000000000 WHERE CDPRODUTO = 'P1'",
     "FECHACUSTOCTBL.VRSAIDAS da linha IDLOTECTBL 1, CDPRODUTO P1: valor fora do intervalo "
     "'1000000000000000'" +
         std::string(kBeyond),
     "1000000000000000.00"},
};

// Only SQLite's NUMERIC columns take text, or a real past the column's digits.
const StoredNumber kOnSqlite[] = {
    {"TextInAMovement", false,
     "UPDATE MOVESTOQUE SET QTMOVIMENTO = 'muitos' WHERE IDMOVESTOQUE = 2",
     "MOVESTOQUE.QTMOVIMENTO da linha IDMOVESTOQUE 2: valor inválido 'muitos'"},
    {"RealBeyondTheRangeInAMovement", false,
     "UPDATE MOVESTOQUE SET VRMOVIMENTO = 1e20 WHERE IDMOVESTOQUE = 1",
     "MOVESTOQUE.VRMOVIMENTO da linha IDMOVESTOQUE 1: valor fora do intervalo '1.0e+20'" +
         std::string(kBeyond)},
    {"TextInAFrozenFigure", true,
     "UPDATE FECHACUSTOCTBL SET QTTOTALENTR = 'dez' WHERE CDPRODUTO = 'P1'",
     "FECHACUSTOCTBL.QTTOTALENTR da linha IDLOTECTBL 1, CDPRODUTO P1: valor inválido 'dez'"},
};

INSTANTIATE_TEST_SUITE_P(Both, StoredNumbers,
                         OnEngines({db::Engine::Sqlite, db::Engine::Postgres}, kOnBothEngines),
                         lvx::test::CaseName());
INSTANTIATE_TEST_SUITE_P(Sqlite, StoredNumbers, OnEngines({db::Engine::Sqlite}, kOnSqlite),
                         lvx::test::CaseName());

}  // namespace
