// The demo data through the reference server while another program writes movements: the
// closed period refuses them, the open one takes them, and every month's closing is the next
// month's opening, for every product of every branch, whatever was refused or allowed.
#include <gtest/gtest.h>

#include "appserver/demo/demo.h"
#include "engine_test.h"
#include "peer.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Date;
using common::Month;
using namespace testing_support;

// The demo's six months end in June 2026: February is posted and May generated, branch 0001.
constexpr Date kToday{2026, 6, 15};
constexpr int kFirstMonth = 1;
constexpr int kLastMonth = 6;

// A product's row: its opening, inflows and closing.
struct Figures {
    double qty = 0;
    double value = 0;
    double qtyIn = 0;
    double closingQty = 0;
    double closingValue = 0;
};
using ByProduct = std::map<std::string, Figures>;

std::string Movement(const std::string& branch, const std::string& date, const char* qty) {
    return "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
           " VRMOVIMENTO) VALUES ('" +
           branch + "', '000001', '" + date + "', 'E', " + qty + ", 10)";
}

// The first movement of the branch in the month, by its id.
std::string FirstOf(const std::string& branch, int month) {
    const Month of{2026, month};
    return "(SELECT MIN(IDMOVESTOQUE) FROM MOVESTOQUE WHERE CDFILIAL = '" + branch +
           "' AND DTMOVIMENTO >= '" + of.FirstDay().ToIso() + "' AND DTMOVIMENTO < '" +
           of.Next().FirstDay().ToIso() + "')";
}

class MonthChain : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        ASSERT_TRUE(InsertDemoData(*m_database->Open(), kToday, {}));
        m_server = std::make_unique<ServerUnderTest>(m_database->Url());
        m_client = std::make_unique<RpcClient>(m_server->Port());
        m_peer = std::make_unique<Peer>(*m_database);
    }

    ByProduct Closing(const std::string& branch, int month) {
        const Month of{2026, month};
        proto::Result result = m_client->Ok(
            "GetFechamentos",
            {branch, proto::Date{of.FirstDay().ToSerial()}, proto::Date{of.LastDay().ToSerial()}});
        ByProduct rows;
        for (const std::vector<proto::Cell>& row : std::get<proto::Table>(result.answer).rows) {
            rows[std::get<std::string>(row[3])] = {
                std::get<double>(row[5]), std::get<double>(row[6]), std::get<double>(row[7]),
                std::get<double>(row[12]), std::get<double>(row[13])};
        }
        return rows;
    }

    // Every month opens with the closing of the one before, product by product; the first
    // opens empty.
    void ExpectChain(const std::string& after) {
        SCOPED_TRACE(after);
        for (const char* branch : {"0001", "0002", "0003"}) {
            ByProduct previous;
            for (int month = kFirstMonth; month <= kLastMonth; ++month) {
                SCOPED_TRACE(std::string(branch) + " month " + std::to_string(month));
                ByProduct rows = Closing(branch, month);
                ASSERT_FALSE(rows.empty());
                for (const auto& [product, f] : rows) {
                    const Figures before = previous[product];
                    EXPECT_EQ(f.qty, before.closingQty) << product;
                    EXPECT_EQ(f.value, before.closingValue) << product;
                }
                for (const auto& [product, f] : previous) {
                    EXPECT_TRUE(rows.contains(product) ||
                                (f.closingQty == 0 && f.closingValue == 0))
                        << product;
                }
                previous = std::move(rows);
            }
        }
    }

    // The peer's write, refused with the lock date given or allowed (""); the chain after it.
    void Write(const std::string& sql, const std::string& closedUntil) {
        const std::string outcome = m_peer->Run(sql);
        if (closedUntil.empty()) {
            EXPECT_EQ(outcome, "") << sql;
        } else {
            EXPECT_NE(outcome.find(" Período contábil fechado para a filial 0001 até " +
                                   closedUntil + ": "),
                      std::string::npos)
                << outcome << " for " << sql;
        }
        ExpectChain(sql);
    }

    std::string Generate(int month) {
        const Month of{2026, month};
        return Answer("GeraLote", {proto::TextRef{"01"}, std::string("0001"),
                                   proto::Date{of.FirstDay().ToSerial()}, std::string("AGAIN")});
    }

    std::string Cancel(int month) {
        const Month of{2026, month};
        return Answer("DesfasLote", {proto::TextRef{"01"}, std::string("0001"),
                                     proto::Date{of.FirstDay().ToSerial()},
                                     proto::Date{of.LastDay().ToSerial()}, std::string()});
    }

    std::string Answer(const std::string& method, std::vector<proto::Value> params) {
        return std::get<std::string>(m_client->Ok(method, std::move(params)).answer);
    }

    std::unique_ptr<ServerUnderTest> m_server;
    std::unique_ptr<RpcClient> m_client;
    std::unique_ptr<Peer> m_peer;
};

TEST_P(MonthChain, HoldsThroughRefusedAndAllowedWrites) {
    ExpectChain("the demo data");
    // Branch 0001 is closed up to the end of May, its generated month.
    Write(Movement("0001", "2026-02-10", "5"), "31/05/2026");
    Write(Movement("0001", "2026-05-20", "5"), "31/05/2026");
    Write("UPDATE MOVESTOQUE SET QTMOVIMENTO = QTMOVIMENTO + 1 WHERE IDMOVESTOQUE = " +
              FirstOf("0001", 3),
          "31/05/2026");
    Write("DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = " + FirstOf("0001", 1), "31/05/2026");
    Write("UPDATE MOVESTOQUE SET DTMOVIMENTO = '2026-04-30' WHERE IDMOVESTOQUE = " +
              FirstOf("0001", 6),
          "31/05/2026");
    Write(Movement("0001", "2026-06-01", "5"), "");
    Write("UPDATE MOVESTOQUE SET QTMOVIMENTO = QTMOVIMENTO + 1 WHERE IDMOVESTOQUE = " +
              FirstOf("0001", 6),
          "");
    Write(Movement("0002", "2026-02-10", "5"), "");
    Write("DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = " + FirstOf("0003", 3), "");

    // The cancelled batch reopens May, and the months after the posted February.
    const double mayInflows = Closing("0001", 5)["000001"].qtyIn;
    ASSERT_EQ(Cancel(5), "OK");
    Write(Movement("0001", "2026-05-20", "5"), "");
    EXPECT_EQ(Closing("0001", 5)["000001"].qtyIn, mayInflows + 5);
    Write(Movement("0001", "2026-03-31", "2"), "");
    Write(Movement("0001", "2026-02-28", "2"), "28/02/2026");

    // The posted month never reopens.
    EXPECT_EQ(Cancel(2), "Operação não permitida. Lote Contábil já foi contabilizado.");
    Write(Movement("0001", "2026-02-10", "5"), "28/02/2026");

    ASSERT_EQ(Generate(5), "OK");
    Write(Movement("0001", "2026-05-21", "5"), "31/05/2026");
}

INSTANTIATE_TEST_SUITE_P(Engines, MonthChain,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

}  // namespace
