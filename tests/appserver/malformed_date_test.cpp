// A SQLite date that is no day: refused as it is written, and, in rows already there, a
// failure of every call that would count it, naming the row.
#include <gtest/gtest.h>

#include "appserver/db/schema.h"
#include "peer.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Month;
using namespace testing_support;

struct MalformedDate {
    const char* name;
    const char* text;
};

void PrintTo(const MalformedDate& date, std::ostream* os) {
    *os << date.name;
}

const MalformedDate kMalformed[] = {
    {"DayPastTheMonth", "2025-11-31"}, {"DayOfOneDigit", "2025-11-5"},
    {"DayOfLetters", "2025-11-xx"},    {"Slashes", "2025/11/06"},
    {"YearZero", "0000-11-06"},
};

// Branch 0001 moves P1 in November and December 2025 and P2 in November; movement 17 of P1,
// written before the triggers refused it, has the malformed date.
class MalformedDates : public testing::TestWithParam<MalformedDate> {
protected:
    void SetUp() override {
        std::string reason;
        m_database = TestDatabase::Create(db::Engine::Sqlite, &reason);
        ASSERT_TRUE(m_database) << reason;
        m_db = m_database->Open();
        AddBranch(*m_db, "0001", "Matriz", "01");
        AddProduct(*m_db, "P1", "Produto Um");
        AddProduct(*m_db, "P2", "Produto Dois");
        AddMovement(*m_db, "0001", "P1", "2025-11-10", 'E', "10", "100.00");
        AddMovement(*m_db, "0001", "P1", "2025-12-10", 'S', "1", "0");
        AddMovement(*m_db, "0001", "P2", "2025-11-10", 'E', "1", "1.00");
        m_peer = std::make_unique<Peer>(*m_database);
    }

    // As a program wrote it before init put the triggers in: without them, then init.
    void WriteBeforeTheTriggers(const std::string& date) {
        for (const db::RowView& trigger : m_db->Query("SELECT name FROM sqlite_master WHERE type = "
                                                      "'trigger' AND tbl_name = 'MOVESTOQUE'")) {
            m_db->ExecScript("DROP TRIGGER " + std::string(trigger.Text(0)));
        }
        m_db->ExecScript("INSERT INTO MOVESTOQUE VALUES (17, '0001', 'P1', '" + date +
                         "', 'E', 2, 20)");
        CreateSchema(*m_db);
    }

    std::string Failure(const proto::Response& response) {
        const auto* error = std::get_if<proto::RpcError>(&response.outcome);
        return error ? error->message : "answered";
    }

    std::optional<TestDatabase> m_database;
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<Peer> m_peer;
};

TEST_P(MalformedDates, RefusedAsWritten) {
    const std::string refused =
        "1811 MOVESTOQUE.DTMOVIMENTO: data inválida, o dia deve vir como AAAA-MM-DD";
    const std::string date = GetParam().text;
    EXPECT_EQ(
        m_peer->Run("INSERT INTO MOVESTOQUE VALUES (17, '0001', 'P1', '" + date + "', 'E', 2, 20)"),
        refused);
    EXPECT_EQ(
        m_peer->Run("UPDATE MOVESTOQUE SET DTMOVIMENTO = '" + date + "' WHERE IDMOVESTOQUE = 1"),
        refused);
    EXPECT_EQ(
        m_peer->Run("REPLACE INTO MOVESTOQUE VALUES (1, '0001', 'P1', '" + date + "', 'E', 2, 20)"),
        refused);
    EXPECT_EQ(
        m_db->Query("SELECT COUNT(*) FROM MOVESTOQUE WHERE DTMOVIMENTO = ?", {date})[0].Integer(0),
        0);
}

// A date that is no day belongs to no month: every closing of the branch that sums
// movements, its generation and the product's movements of any month fail alike, until the
// row is mended.
TEST_P(MalformedDates, FailEveryCallThatWouldCountThem) {
    WriteBeforeTheTriggers(GetParam().text);
    ServerUnderTest server(m_database->Url());
    RpcClient client(server.Port());
    const std::string failure =
        std::string(
            "Erro no banco de dados: MOVESTOQUE.DTMOVIMENTO da linha IDMOVESTOQUE 17:"
            " data inválida '") +
        GetParam().text + "'";
    for (int month : {11, 12}) {
        SCOPED_TRACE(month);
        const Month closing{2025, month};
        const proto::Value first = proto::Date{closing.FirstDay().ToSerial()};
        const proto::Value last = proto::Date{closing.LastDay().ToSerial()};
        EXPECT_EQ(Failure(client.Call("GetFechamentos", {std::string("0001"), first, last})),
                  failure);
        EXPECT_EQ(Failure(client.Call("GetMovimentos",
                                      {std::string("0001"), first, last, std::string("P1")})),
                  failure);
        EXPECT_EQ(Failure(client.Call("GeraLote", {proto::TextRef{"01"}, std::string("0001"), first,
                                                   std::string("L1")})),
                  failure);
    }
    // The other product's movements count no such row.
    EXPECT_EQ(Failure(client.Call("GetMovimentos",
                                  {std::string("0001"), proto::Date{Serial(2025, 11, 1)},
                                   proto::Date{Serial(2025, 11, 30)}, std::string("P2")})),
              "answered");

    EXPECT_EQ(m_peer->Run("UPDATE MOVESTOQUE SET DTMOVIMENTO = '2025-11-30 10:00'"
                          " WHERE IDMOVESTOQUE = 17"),
              "");
    proto::Result mended = client.Ok(
        "GetFechamentos",
        {std::string("0001"), proto::Date{Serial(2025, 11, 1)}, proto::Date{Serial(2025, 11, 30)}});
    const auto& table = std::get<proto::Table>(mended.answer);
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[1][3], proto::Cell(std::string("P1")));
    EXPECT_EQ(table.rows[1][7], proto::Cell(12.0));
}

INSTANTIATE_TEST_SUITE_P(Sqlite, MalformedDates, testing::ValuesIn(kMalformed),
                         lvx::test::CaseName());

}  // namespace
