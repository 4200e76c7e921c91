/*
 * Calls each method a test needs on a running server through an RPC client and compares the
 * answers with literal tables, texts and error codes, on SQLite and PostgreSQL in turn. The
 * fixture writes branches, products and movements over a direct connection, then starts the server
 * on the same database URL. That connection stays open, so a test can also read the tables
 * themselves or post a batch beside the server. Within a test the order of calls matters:
 * generating batch L1 changes what later closings, lookups, generations and cancellations answer,
 * until it is cancelled.
 */
#include <gtest/gtest.h>

#include "appserver/closing/batches.h"
#include "common/decimal.h"
#include "engine_test.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using common::Decimal;
using namespace testing_support;

// A string passed by value. The server tells it apart from Ref: GetFechamentos with a Ref branch
// is refused as invalid params, and so is VdLote with a Text company.
proto::Value Text(const std::string& text) {
    return text;
}
// A string passed by reference, used for the company. Its value after the call comes back in
// Result::refs under the key 1.
proto::Value Ref(const std::string& text) {
    return proto::TextRef{text};
}
// A date argument wraps the serial number in proto::Date, whereas a table cell in the answers
// holds the bare serial.
proto::Value Day(int year, int month, int day) {
    return proto::Date{Serial(year, month, day)};
}

// An answer of another kind, such as a table or a Failure, becomes a marker text, so the
// comparison fails with a readable message instead of std::get throwing.
std::string AnswerText(const proto::Result& result) {
    const auto* text = std::get_if<std::string>(&result.answer);
    return text ? *text : "<not a text>";
}

// 40 characters, the most FILIAL holds; the packet carries the first 30.
const std::string kLongBranchName = "Comercial Ipiranga Matriz - São Paulo SP";

// Branches 0001 and 0002 of company 01 and 0003 of company 02. In January 2026 the branch
// 0001 moves four products, 0002 one; February has only an inflow.
class Methods : public EngineTest {
protected:
    // The data goes in before the server starts, and the client comes last because it needs the
    // server's port.
    void SetUp() override {
        EngineTest::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it uses the database.
        if (IsSkipped()) {
            return;
        }
        m_db = m_database->Open();
        AddBranch(*m_db, "0001", kLongBranchName, "01");
        AddBranch(*m_db, "0002", "Filial Campinas", "01");
        AddBranch(*m_db, "0003", "Distribuidora Sul", "02");
        // P0 and P2 share a name to force the tie-break by code, and P4 gets no movement, to show
        // that such a product is left out of the closing.
        AddProduct(*m_db, "P0", "Arroz Tipo 1");
        AddProduct(*m_db, "P1", "Óleo de Soja");
        AddProduct(*m_db, "P2", "Arroz Tipo 1");
        AddProduct(*m_db, "P4", "Feijão Preto");
        AddProduct(*m_db, "P6", "Pão de Forma");
        // 'E' is an inflow with its value, 'S' an outflow. Outflows are written with value 0
        // because the closing works out their value from the average cost: 50.00 / 10 = 5.00, so
        // the 4 units of the next line cost 20.00.
        AddMovement(*m_db, "0001", "P1", "2026-01-05", 'E', "10", "50.00");
        AddMovement(*m_db, "0001", "P1", "2026-01-20", 'S', "4", "0");
        AddMovement(*m_db, "0001", "P2", "2026-01-06", 'E', "3", "10.00");
        AddMovement(*m_db, "0001", "P2", "2026-01-07", 'S', "1", "0");
        AddMovement(*m_db, "0001", "P0", "2026-01-08", 'E', "1", "1.00");
        // Dated on the last day of January, so it is missing from the closing if the upper bound
        // of the period is taken as exclusive.
        AddMovement(*m_db, "0001", "P6", "2026-01-31", 'E', "2", "7.00");
        AddMovement(*m_db, "0001", "P1", "2026-02-03", 'E', "1", "5.00");
        AddMovement(*m_db, "0002", "P1", "2026-01-05", 'E', "1", "5.00");
        AddMovement(*m_db, "0002", "P1", "2026-01-06", 'S', "1", "0");
        m_server = std::make_unique<ServerUnderTest>(m_database->Url());
        m_client = std::make_unique<RpcClient>(m_server->Port());
    }

    // Fits months 1 and 2 only: anything but January ends on the 28th here, and the server refuses
    // a period that does not end on the last day of its month.
    proto::Table Closing(const std::string& branch, int month) {
        proto::Result result = m_client->Ok(
            "GetFechamentos",
            {Text(branch), Day(2026, month, 1), Day(2026, month, month == 1 ? 31 : 28)});
        const auto* table = std::get_if<proto::Table>(&result.answer);
        // ASSERT macros need a void function, so the failure is recorded by hand. The caller goes
        // on with an empty table, on which rows.at() throws and ends the test.
        if (table == nullptr) {
            ADD_FAILURE() << "GetFechamentos gave no table";
            return {};
        }
        return *table;
    }

    // Sends the 15th on purpose: generation takes a day inside the month, not its bounds, and the
    // batch is still registered under the first day.
    proto::Result Generate(const std::string& company, const std::string& branch, int month,
                           const std::string& code) {
        return m_client->Ok("GeraLote",
                            {Ref(company), Text(branch), Day(2026, month, 15), Text(code)});
    }

    // Unlike generation, cancellation takes both bounds of the month, with the same limit to
    // months 1 and 2 as Closing. Company and code may be empty.
    proto::Result Cancel(const std::string& company, const std::string& branch, int month,
                         const std::string& code) {
        return m_client->Ok("DesfasLote", {Ref(company), Text(branch), Day(2026, month, 1),
                                           Day(2026, month, month == 1 ? 31 : 28), Text(code)});
    }

    // Looks a batch code up in January 2026 only. Each lookup also checks that the company comes
    // back unchanged, even when no batch is found.
    proto::Table Registered(const std::string& company, const std::string& code) {
        proto::Result result =
            m_client->Ok("VdLote", {Ref(company), Text(code), Day(2026, 1, 1), Day(2026, 1, 31)});
        EXPECT_EQ(result.refs, (std::map<int, std::string>{{1, company}}));
        return std::get<proto::Table>(result.answer);
    }

    // Destroyed in reverse order: the client goes before the server it talks to, and the direct
    // connection last.
    std::unique_ptr<db::Database> m_db;
    std::unique_ptr<ServerUnderTest> m_server;
    std::unique_ptr<RpcClient> m_client;
};

// Opening an object is a plain GET on its path. The method list is compared in order, and an
// unregistered object gives a 404 whose body names it.
TEST_P(Methods, OpeningNamesTheObjectAndItsMethods) {
    RpcClient::Raw opened = m_client->Get(kObjectPath);
    ASSERT_EQ(opened.status, 200);
    proto::ObjectInfo info = proto::DecodeObjectInfo(opened.body);
    EXPECT_EQ(info.object, "Lvx47520.rdmFechaCustMedCtbl");
    EXPECT_EQ(info.methods, (std::vector<std::string>{"GetFechamentos", "VdLote", "GeraLote",
                                                      "DesfasLote", "GetMovimentos"}));

    RpcClient::Raw unknown = m_client->Get("/rpc/Lvx47520.rdmOutro");
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(proto::DecodeErrorBody(unknown.body),
              "Objeto Lvx47520.rdmOutro não registrado no servidor de aplicação.");
}

TEST_P(Methods, ClosingTableCarriesEveryFieldInNameOrder) {
    proto::Table table = Closing("0001", 1);
    using T = proto::ColumnType;
    // Tests here read cells by position: 3 is the product code, 14 the status and 16 the batch
    // code. Moving a column breaks them as well as this list.
    const std::vector<proto::Column> columns = {
        {"CDFILIAL", T::String, 4},   {"NMFILIAL", T::String, 30},  {"DTCOMPCTBL", T::DateTime, 0},
        {"CDPRODUTO", T::String, 10}, {"NMPRODUTO", T::String, 50}, {"QTSALDOINI", T::Float, 0},
        {"VRSALDOINI", T::Float, 0},  {"QTTOTALENTR", T::Float, 0}, {"VRTOTALENTR", T::Float, 0},
        {"VRCUSTOCTBL", T::Float, 0}, {"QTTOTALSAID", T::Float, 0}, {"VRSAIDAS", T::Float, 0},
        {"QTSALDOFIN", T::Float, 0},  {"VRSALDOFIN", T::Float, 0},  {"STATUS", T::String, 8},
        {"CDEMPRESA", T::String, 2},  {"CDLOTE", T::String, 20}};
    EXPECT_EQ(table.columns, columns);

    // Same name: by code. Accents do not push "Óleo" behind "Pão". P4 never moved.
    std::vector<std::string> products;
    for (const auto& row : table.rows) {
        products.push_back(std::get<std::string>(row[3]));
    }
    EXPECT_EQ(products, (std::vector<std::string>{"P0", "P2", "P1", "P6"}));

    // The width of 30 counts characters, not bytes. The 30th character of this name is the "ã", so
    // the first 30 take 31 bytes, and a cut at 30 bytes would split it.
    ASSERT_EQ(kLongBranchName.size() - 1, 40u);  // "ã" is two bytes
    // No opening, 10 in for 50.00, unit cost 5.00, 4 out for 20.00, which leaves 6 worth 30.00.
    // Status and batch code are null because January has no batch yet.
    const std::vector<proto::Cell> oil = {std::string("0001"),
                                          kLongBranchName.substr(0, 31),
                                          Serial(2026, 1, 1),
                                          std::string("P1"),
                                          std::string("Óleo de Soja"),
                                          0.0,
                                          0.0,
                                          10.0,
                                          50.0,
                                          5.0,
                                          4.0,
                                          20.0,
                                          6.0,
                                          30.0,
                                          std::monostate{},
                                          std::string("01"),
                                          std::monostate{}};
    EXPECT_EQ(table.rows.at(2), oil);

    // A cost that does not end: six places on the wire.
    EXPECT_EQ(std::get<double>(table.rows.at(1)[9]), 3.333333);
}

// A refused closing is still a successful RPC call: the text arrives as a Failure in the answer,
// not as an RpcError and not as the plain string that GeraLote and DesfasLote use.
TEST_P(Methods, ClosingFailuresAreReportedInTheTable) {
    struct Case {
        const char* name;
        std::string branch;
        proto::Value first;
        proto::Value last;
        std::string failure;
    };
    const std::string badPeriod =
        "Período inválido: informe o primeiro e o último dia de um mesmo mês.";
    // The period cases all name a registered branch, so only the dates can cause the refusal.
    const Case cases[] = {
        {"unknown branch", "0009", Day(2026, 1, 1), Day(2026, 1, 31),
         "Filial 0009 não cadastrada."},
        {"empty branch", "", Day(2026, 1, 1), Day(2026, 1, 31), "Filial deve ser informada."},
        {"first is not day one", "0001", Day(2026, 1, 2), Day(2026, 1, 31), badPeriod},
        {"last is not the last day", "0001", Day(2026, 1, 1), Day(2026, 1, 30), badPeriod},
        {"two months", "0001", Day(2026, 1, 1), Day(2026, 2, 28), badPeriod},
        {"bounds swapped", "0001", Day(2026, 1, 31), Day(2026, 1, 1), badPeriod},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        proto::Result result = m_client->Ok("GetFechamentos", {Text(c.branch), c.first, c.last});
        EXPECT_EQ(result.answer, proto::Value(proto::Failure{c.failure}));
    }
}

TEST_P(Methods, ArgumentsOfTheWrongKindAreInvalidParams) {
    struct Case {
        const char* method;
        std::vector<proto::Value> params;
    };
    // Covers missing arguments, a text in place of a date, by-value and by-reference strings
    // swapped, a null date and a number in place of a text.
    const Case cases[] = {
        {"GetFechamentos", {Text("0001"), Day(2026, 1, 1)}},
        {"GetFechamentos", {Text("0001"), Text("2026-01-01"), Day(2026, 1, 31)}},
        {"GetFechamentos", {Ref("0001"), Day(2026, 1, 1), Day(2026, 1, 31)}},
        {"VdLote", {Text("01"), Text("L1"), Day(2026, 1, 1), Day(2026, 1, 31)}},
        {"GeraLote", {Ref("01"), Text("0001"), proto::Value(), Text("L1")}},
        {"GeraLote", {Ref("01"), Text("0001"), Day(2026, 1, 15), std::int64_t{7}}},
        {"DesfasLote", {Ref("01"), Text("0001"), Day(2026, 1, 1), Day(2026, 1, 31)}},
        {"GetMovimentos", {Text("0001"), Day(2026, 1, 1), Day(2026, 1, 31)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // Call, not Ok, because the error is the expected outcome. -32602 is the JSON-RPC code for
        // invalid params, and -32601 below the one for an unknown method.
        proto::Response response = m_client->Call(c.method, c.params);
        const auto* error = std::get_if<proto::RpcError>(&response.outcome);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code, -32602);
        EXPECT_NE(error->message.find(c.method), std::string::npos) << error->message;
    }
    proto::Response unknown = m_client->Call("GeraLotes", {});
    ASSERT_TRUE(std::holds_alternative<proto::RpcError>(unknown.outcome));
    EXPECT_EQ(std::get<proto::RpcError>(unknown.outcome).code, -32601);
}

// Refusals come first on a month without a batch, then one generation succeeds, then come the
// refusals that need its batch to exist.
TEST_P(Methods, GenerationRefusalsKeepTheCompanyText) {
    struct Case {
        const char* name;
        std::string company;
        std::string branch;
        int month;
        std::string code;
        std::string answer;
    };
    // No refusal may leave anything behind: L1 is tried four times in this table and must still be
    // free for the generation after the loop.
    const Case beforeGeneration[] = {
        {"empty batch code", "01", "0001", 1, "", "Lote deve ser informado."},
        {"blank batch code", "01", "0001", 1, "   ", "Lote deve ser informado."},
        {"batch code too long", "01", "0001", 1, std::string(21, 'L'),
         "Lote deve ter no máximo 20 caracteres."},
        {"empty branch", "01", "", 1, "L1", "Filial deve ser informada."},
        {"unknown branch", "01", "0009", 1, "L1", "Filial 0009 não cadastrada."},
        {"company of another branch", "02", "0001", 1, "L1",
         "A Filial 0001 não pertence à Empresa 02."},
        {"month without outflow", "01", "0001", 2, "L1",
         "Não existem saídas da Filial 0001 em 02/2026."},
    };
    for (const Case& c : beforeGeneration) {
        SCOPED_TRACE(c.name);
        proto::Result result = Generate(c.company, c.branch, c.month, c.code);
        EXPECT_EQ(AnswerText(result), c.answer);
        EXPECT_EQ(result.refs, (std::map<int, std::string>{{1, c.company}}));
    }

    // An empty company is taken from the branch and handed back through the reference: 0001
    // belongs to 01, so refs changes from "" to "01".
    proto::Result generated = Generate("", "0001", 1, "L1");
    EXPECT_EQ(AnswerText(generated), "OK");
    EXPECT_EQ(generated.refs, (std::map<int, std::string>{{1, "01"}}));

    // The first case uses the unused code L2, so only the month's batch can refuse it. The second
    // moves to a branch without a batch, so only the code can.
    const Case afterGeneration[] = {
        {"month has a live batch", "01", "0001", 1, "L2",
         "Já existe o Lote Contábil L1 da Filial 0001 em 01/2026."},
        {"code registered in the company", "01", "0002", 1, "L1",
         "Lote L1 já cadastrado na Empresa 01."},
        // Codes are per company: the other company gets past the code check.
        {"code of another company", "02", "0003", 1, "L1",
         "Não existem saídas da Filial 0003 em 01/2026."},
    };
    for (const Case& c : afterGeneration) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AnswerText(Generate(c.company, c.branch, c.month, c.code)), c.answer);
    }
}

TEST_P(Methods, GenerationFreezesTheMonthAndWritesBalancedLines) {
    ASSERT_EQ(Registered("01", "L1").rows.size(), 0u);
    ASSERT_EQ(AnswerText(Generate("01", "0001", 1, "L1")), "OK");

    proto::Table found = Registered("01", "L1");
    ASSERT_EQ(found.rows.size(), 1u);
    // Company, code, branch, month and status. The month is the first day although the 15th was
    // sent, and "D" marks a batch that is generated but not posted.
    EXPECT_EQ(found.rows[0],
              (std::vector<proto::Cell>{std::string("01"), std::string("L1"), std::string("0001"),
                                        Serial(2026, 1, 1), std::string("D")}));
    // Lookups are per company, and an unknown company finds an empty table rather than a failure.
    EXPECT_EQ(Registered("02", "L1").rows.size(), 0u);
    EXPECT_EQ(Registered("zz", "L1").rows.size(), 0u);

    for (const auto& row : Closing("0001", 1).rows) {
        EXPECT_EQ(row[14], proto::Cell(std::string("D")));
        EXPECT_EQ(row[16], proto::Cell(std::string("L1")));
    }
    // The status belongs to the month: February of the same branch stays without one.
    EXPECT_EQ(Closing("0001", 2).rows.at(0)[14], proto::Cell(std::monostate{}));

    // P1: 4 of 10 costing 50.00; P2: 1 of 3 costing 10.00.
    db::Rows lines = m_db->Query(
        "SELECT L.CDPRODUTO, L.TPLANCTO, L.CDCONTA, L.VRLANCTO FROM LANCTOCTBL L"
        " JOIN LOTECTBL B ON B.IDLOTECTBL = L.IDLOTECTBL WHERE B.CDLOTE = 'L1'"
        " ORDER BY L.NRLANCTO");
    // Each line becomes one string, its amount cut to two places, so both engines compare equal
    // whatever scale their text has.
    std::vector<std::string> described;
    for (const db::RowView& line : lines) {
        described.push_back(std::string(line.Text(0)) + " " + std::string(line.Text(1)) + " " +
                            std::string(line.Text(2)) + " " +
                            Decimal::Parse(line.Text(3), 6)->ToString(2));
    }
    // Each product with an outflow gets a debit and a credit of the same amount; P0 and P6 only
    // had inflows and get none. P2 gives 1 x 10.00 / 3 = 3.33. The lines run P1, P2, while the
    // closing lists P2 first by name.
    EXPECT_EQ(described,
              (std::vector<std::string>{"P1 D 3.1.1.01.001 20.00", "P1 C 1.1.3.01.001 20.00",
                                        "P2 D 3.1.1.01.001 3.33", "P2 C 1.1.3.01.001 3.33"}));
}

TEST_P(Methods, CancellationRefusalsThenCancelAndRegenerate) {
    ASSERT_EQ(AnswerText(Generate("01", "0001", 1, "L1")), "OK");
    struct Case {
        const char* name;
        std::string company;
        std::string branch;
        proto::Value first;
        proto::Value last;
        std::string code;
        std::string answer;
    };
    // L1 exists in January throughout, so each case is refused for its own reason. A wrong code is
    // answered with the code of the batch that the month really has.
    const Case cases[] = {
        {"month without batch", "01", "0001", Day(2026, 2, 1), Day(2026, 2, 28), "",
         "Não existe Lote Contábil da Filial 0001 em 02/2026."},
        {"another batch code", "01", "0001", Day(2026, 1, 1), Day(2026, 1, 31), "X9",
         "O Lote X9 não é o Lote Contábil da Filial 0001 em 01/2026 (L1)."},
        {"company of another branch", "02", "0001", Day(2026, 1, 1), Day(2026, 1, 31), "L1",
         "A Filial 0001 não pertence à Empresa 02."},
        {"unknown branch", "01", "0009", Day(2026, 1, 1), Day(2026, 1, 31), "L1",
         "Filial 0009 não cadastrada."},
        {"bounds of no month", "01", "0001", Day(2026, 1, 1), Day(2026, 1, 15), "L1",
         "Período inválido: informe o primeiro e o último dia de um mesmo mês."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly because the Cancel helper can only send the true bounds of a month.
        proto::Result result = m_client->Ok(
            "DesfasLote", {Ref(c.company), Text(c.branch), c.first, c.last, Text(c.code)});
        EXPECT_EQ(AnswerText(result), c.answer);
        EXPECT_EQ(result.refs, (std::map<int, std::string>{{1, c.company}}));
    }

    // An empty code stands for whatever batch the month has, and the empty company is filled in
    // from the branch, as in generation.
    proto::Result cancelled = Cancel("", "0001", 1, "");
    EXPECT_EQ(AnswerText(cancelled), "OK");
    EXPECT_EQ(cancelled.refs, (std::map<int, std::string>{{1, "01"}}));
    EXPECT_EQ(Closing("0001", 1).rows.at(0)[14], proto::Cell(std::monostate{}));
    EXPECT_EQ(Registered("01", "L1").rows.size(), 0u);
    // The cancelled batch stays for audit, and its code is free again.
    EXPECT_EQ(m_db->Query("SELECT STATUS FROM LOTECTBL WHERE CDLOTE = 'L1'").size(), 1u);
    EXPECT_EQ(AnswerText(Generate("01", "0001", 1, "L1")), "OK");
}

TEST_P(Methods, PostedBatchCannotBeCancelled) {
    ASSERT_EQ(AnswerText(Generate("01", "0001", 1, "L1")), "OK");
    // PostBatch returns an empty text on success and the reason otherwise. It works on the direct
    // connection, so the server has to see the posting in the database.
    ASSERT_EQ(PostBatch(*m_db, "01", "L1"), "");
    EXPECT_EQ(PostBatch(*m_db, "01", "L1"), "Lote L1 já foi contabilizado.");
    EXPECT_EQ(Closing("0001", 1).rows.at(0)[14], proto::Cell(std::string("L")));
    EXPECT_EQ(AnswerText(Cancel("01", "0001", 1, "L1")),
              "Operação não permitida. Lote Contábil já foi contabilizado.");
    // Read again after the refusal: the failed cancellation must leave the posted status "L" as it
    // was.
    EXPECT_EQ(Closing("0001", 1).rows.at(0)[14], proto::Cell(std::string("L")));
}

INSTANTIATE_TEST_SUITE_P(Engines, Methods,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

}  // namespace
