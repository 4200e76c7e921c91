// A month whose stock goes negative is no month to book: the reference server refuses its
// generation, naming the products, unless it was started for a company that accepts it.
#include <gtest/gtest.h>

#include "engine_test.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using namespace testing_support;

// One row of stock movement, with date and quantity as AddMovement takes them. It has no value:
// the test gives each inflow 10 and each outflow 0.
struct Movement {
    const char* product;
    const char* date;
    char type;
    const char* qty;
};

struct NegativeStock {
    const char* name;
    std::vector<Movement> movements;
    int month;           // of 2026, the one generated
    std::string answer;  // of the server that refuses negative stock
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const NegativeStock& row, std::ostream* os) {
    *os << row.name;
}

// Each product gets 1 in and 2 out, ending at -1. P8 is inserted first, so an answer in insertion
// order would not match the expected P1 to P5.
std::vector<Movement> EightOversold() {
    std::vector<Movement> movements;
    for (const char* product : {"P8", "P1", "P2", "P3", "P4", "P5", "P6", "P7"}) {
        movements.push_back({product, "2026-01-05", 'E', "1"});
        movements.push_back({product, "2026-01-06", 'S', "2"});
    }
    return movements;
}

class NegativeStockTest : public EngineCaseTest<NegativeStock> {
protected:
    proto::Result Generate(ServerUnderTest& server) {
        const common::Month month{2026, Row().month};
        return RpcClient(server.Port())
            .Ok("GeraLote", {proto::TextRef{"01"}, std::string("0001"),
                             proto::Date{month.FirstDay().ToSerial()}, std::string("L1")});
    }
};

// The same generation goes to two servers on one database, and only their setting for negative
// stock differs.
TEST_P(NegativeStockTest, RefusedUnlessTheServerAllowsIt) {
    {
        std::unique_ptr<db::Database> db = m_database->Open();
        AddBranch(*db, "0001", "Matriz", "01");
        // All eight are registered in each case, so the refusal has to count the products that
        // went negative, not those that exist.
        for (const char* product : {"P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8"}) {
            AddProduct(*db, product, std::string("Produto ") + product);
        }
        for (const Movement& m : Row().movements) {
            AddMovement(*db, "0001", m.product, m.date, m.type, m.qty, m.type == 'E' ? "10" : "0");
        }
    }
    ServerUnderTest refusing(m_database->Url());
    const proto::Result refused = Generate(refusing);
    EXPECT_EQ(std::get<std::string>(refused.answer), Row().answer);
    EXPECT_EQ(refused.refs, (std::map<int, std::string>{{1, "01"}}));
    // The month now has its batch L1, so a second generation would be refused for that reason.
    if (Row().answer == "OK") {
        return;
    }
    // A refusal must write no batch, or the second server would find the month and the code
    // already taken.
    EXPECT_TRUE(m_database->Open()->Query("SELECT 1 FROM LOTECTBL").empty());

    ServerUnderTest allowing(m_database->Url(), {}, {.accounts = {}, .allowNegativeStock = true});
    EXPECT_EQ(std::get<std::string>(Generate(allowing).answer), "OK");
}

// The balance decides, and zero is accepted. 2 - 5 leaves -3; an inflow of 1 gives -2, refused
// even without an outflow of P1 in February, while 4 in and 1 out give 0, accepted. P2's outflow
// gives that refused February something to book.
const NegativeStock kCases[] = {
    {"OutflowsBeyondTheStock",
     {{"P1", "2026-01-05", 'E', "2"}, {"P1", "2026-01-20", 'S', "5"}},
     1,
     "Estoque negativo em 1 produto da Filial 0001 em 01/2026 (P1): a geração do lote foi "
     "recusada."},
    // The month opens below zero, and its inflows do not bring it back.
    {"NegativeAvailableQuantity",
     {{"P1", "2026-01-05", 'E', "2"},
      {"P1", "2026-01-20", 'S', "5"},
      {"P1", "2026-02-02", 'E', "1"},
      {"P2", "2026-02-03", 'E', "4"},
      {"P2", "2026-02-04", 'S', "1"}},
     2,
     "Estoque negativo em 1 produto da Filial 0001 em 02/2026 (P1): a geração do lote foi "
     "recusada."},
    {"EightProductsNamedByTheFirstFiveCodes", EightOversold(), 1,
     "Estoque negativo em 8 produtos da Filial 0001 em 01/2026 (P1, P2, P3, P4, P5, ...): a "
     "geração do lote foi recusada."},
    {"StockDownToZero", {{"P1", "2026-01-05", 'E', "2"}, {"P1", "2026-01-20", 'S', "2"}}, 1, "OK"},
    {"NegativeOpeningMadeGoodByInflows",
     {{"P1", "2026-01-05", 'E', "2"},
      {"P1", "2026-01-20", 'S', "5"},
      {"P1", "2026-02-02", 'E', "4"},
      {"P1", "2026-02-03", 'S', "1"}},
     2,
     "OK"},
};

INSTANTIATE_TEST_SUITE_P(Cases, NegativeStockTest,
                         OnEngines({db::Engine::Sqlite, db::Engine::Postgres}, kCases),
                         lvx::test::CaseName());

}  // namespace
