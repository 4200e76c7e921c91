// Texts with a control character in them, NUL above all: PostgreSQL's client library ends a
// text at a NUL, so "N0\0tail" would be stored as "N0" and looked up as "N0". Every method
// refuses such an argument as Invalid params, naming it, before it reads or writes anything.
#include <gtest/gtest.h>

#include "appserver/rpc/service.h"
#include "tests/appserver/engine_test.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using namespace testing_support;

// The cases that append "\0zz" to this code rely on it being live: cut at the NUL, the text would
// name this very batch, and the cancellation would remove it instead of being refused.
constexpr const char* kCode = "SAI0001202612";  // the live batch of December 2026

proto::Date Day(int year, int month, int day) {
    return proto::Date{Serial(year, month, day)};
}

struct TextCase {
    const char* name;
    std::string method;
    // The types matter as well as the texts: the company travels as a TextRef, the other texts as
    // plain strings.
    std::vector<proto::Value> params;
    int position;       // of the argument at fault, from 1
    const char* named;  // its name in the message
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase. It prints the name alone, keeping the raw control characters out of the test output.
void PrintTo(const TextCase& row, std::ostream* out) {
    *out << row.name;
}

// The size is explicit because a std::string built from a bare pointer ends at the first NUL. It
// counts the NUL but not the terminator: "N0\0tail" is 2 + 1 + 4 = 7.
std::string Text(const char* text, std::size_t size) {
    return std::string(text, size);
}

// Besides NUL, the rows cover escape (0x1B), delete (0x7F), tab, newline and U+0085, a C1 control
// that UTF-8 writes as the two bytes C2 85. In a new row, don't let an octal digit follow "\0"
// directly: the compiler would read both as one escape and the size would no longer match.
const TextCase kCases[] = {
    {"GenerationCodeWithNul",
     "GeraLote",
     {proto::TextRef{"01"}, std::string("0001"), Day(2026, 1, 15), Text("N0\0tail", 7)},
     4,
     "lote"},
    {"GenerationCompanyWithNul",
     "GeraLote",
     {proto::TextRef{Text("01\0x", 4)}, std::string("0001"), Day(2026, 1, 15), std::string("N1")},
     1,
     "empresa"},
    {"GenerationBranchWithNul",
     "GeraLote",
     {proto::TextRef{"01"}, Text("0001\0zz", 7), Day(2026, 1, 15), std::string("N1")},
     2,
     "filial"},
    {"GenerationCodeWithEscape",
     "GeraLote",
     {proto::TextRef{"01"}, std::string("0001"), Day(2026, 1, 15), std::string("N0\x1b[2J")},
     4,
     "lote"},
    {"GenerationCodeWithDelete",
     "GeraLote",
     {proto::TextRef{"01"}, std::string("0001"), Day(2026, 1, 15), std::string("N0\x7f")},
     4,
     "lote"},
    {"GenerationCodeWithC1Control",
     "GeraLote",
     {proto::TextRef{"01"}, std::string("0001"), Day(2026, 1, 15), std::string("N0\xc2\x85")},
     4,
     "lote"},
    {"CancellationCodeWithNul",
     "DesfasLote",
     {proto::TextRef{"01"}, std::string("0001"), Day(2026, 12, 1), Day(2026, 12, 31),
      Text("SAI0001202612\0zz", 16)},
     5,
     "lote"},
    {"CancellationBranchWithTab",
     "DesfasLote",
     {proto::TextRef{"01"}, std::string("0001\t"), Day(2026, 12, 1), Day(2026, 12, 31),
      std::string()},
     2,
     "filial"},
    {"LookupCodeWithNul",
     "VdLote",
     {proto::TextRef{"01"}, Text("SAI0001202612\0zz", 16), Day(2026, 12, 1), Day(2026, 12, 31)},
     2,
     "lote"},
    {"LookupCompanyWithNewline",
     "VdLote",
     {proto::TextRef{"01\n"}, std::string(kCode), Day(2026, 12, 1), Day(2026, 12, 31)},
     1,
     "empresa"},
    {"ClosingBranchWithNul",
     "GetFechamentos",
     {Text("0001\0zz", 7), Day(2026, 1, 1), Day(2026, 1, 31)},
     1,
     "filial"},
    {"MovementsProductWithNul",
     "GetMovimentos",
     {std::string("0001"), Day(2026, 1, 1), Day(2026, 1, 31), Text("P1\0x", 4)},
     4,
     "produto"},
};

void ExpectRefused(const TextCase& row, const proto::Response& response) {
    // Null when the outcome holds a result instead of an error, that is, when the method accepted
    // the argument.
    const auto* error = std::get_if<proto::RpcError>(&response.outcome);
    ASSERT_NE(error, nullptr) << "answered instead of refused";
    EXPECT_EQ(error->code, proto::rpc_code::InvalidParams) << error->message;
    // The whole message is compared, for example "Invalid params: o argumento 4 (lote) de GeraLote
    // contém um caractere de controle.", so position, name and method must all be right.
    EXPECT_EQ(error->message, "Invalid params: o argumento " + std::to_string(row.position) + " (" +
                                  row.named + ") de " + row.method +
                                  " contém um caractere de controle.");
}

// Branch 0001 with outflows in January and a live batch in December 2026.
void LoadLiveBatch(const TestDatabase& database) {
    // This connection closes when the function returns, before the test starts its server on the
    // same database.
    std::unique_ptr<db::Database> db = database.Open();
    AddBranch(*db, "0001", "Matriz", "01");
    AddProduct(*db, "P1", "Parafuso");
    // Both months get an entry of 10 and an outflow of 4, but only December gets a batch. January
    // stays free, so its generations have no existing batch to be refused for.
    for (const std::string month : {"2026-01", "2026-12"}) {
        AddMovement(*db, "0001", "P1", month + "-05", 'E', "10", "50.00");
        AddMovement(*db, "0001", "P1", month + "-20", 'S', "4", "0");
    }
    // Generated directly on the database, without the server, so the setup does not depend on the
    // argument check under test.
    ASSERT_TRUE(GenerateBatch(*db, {}, "01", "0001", {2026, 12, 1}, kCode).Ok());
}

// Every row of the tables the server writes.
Texts Written(const TestDatabase& database) {
    std::unique_ptr<db::Database> db = database.Open();
    Texts rows;
    for (const char* table : {"LOTECTBL", "LANCTOCTBL", "FECHACUSTOCTBL", "SALDOSGUARDADOS"}) {
        Texts some = TextsOf(db->Query(std::string("SELECT * FROM ") + table));
        // All four tables go into one list, so a row added, removed or changed in one of them
        // makes the comparison fail.
        rows.insert(rows.end(), some.begin(), some.end());
    }
    return rows;
}

using ControlCharacters = EngineCaseTest<TextCase>;

TEST_P(ControlCharacters, RefusedAsInvalidParamsAndNothingWritten) {
    LoadLiveBatch(*m_database);
    // Taken after the setup, so the live batch is part of what must stay as it was.
    const Texts before = Written(*m_database);
    ServerUnderTest server(m_database->Url());
    RpcClient client(server.Port());
    ExpectRefused(Row(), client.Call(Row().method, Row().params));
    EXPECT_EQ(Written(*m_database), before);
}

INSTANTIATE_TEST_SUITE_P(Table, ControlCharacters,
                         OnEngines({db::Engine::Sqlite, db::Engine::Postgres}, kCases),
                         lvx::test::CaseName());

// The same calls against a database that cannot even be opened: refused all the same, so the
// check comes before any statement.
class ControlCharactersFirst : public testing::TestWithParam<TextCase> {};

TEST_P(ControlCharactersFirst, RefusedBeforeTheDatabaseIsAsked) {
    // Opening a connection throws, so a method that went to the database before checking its
    // arguments would run into this error and not give the expected Invalid params.
    db::ConnectionPool pool([]() -> std::unique_ptr<db::Database> {
        throw db::DbError(db::ErrorKind::Unavailable, "no database here");
    });
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    AddClosingMethods(endpoint, pool, GenerationRules{});
    const TextCase& row = GetParam();
    // The request is encoded and the response decoded as on the wire, but the endpoint is called
    // directly, with no HTTP server between.
    ExpectRefused(row, proto::DecodeResponse(
                           endpoint.Handle(proto::EncodeRequest({1, row.method, row.params}))));
}

INSTANTIATE_TEST_SUITE_P(Table, ControlCharactersFirst, testing::ValuesIn(kCases),
                         lvx::test::CaseName());

using PrintableTexts = EngineTest;

// The counterpart of the refusals: a check that looked at the byte C2 alone would refuse C2 A0
// along with C2 85. The literal is split before the "1" because a hex escape takes every hex digit
// that follows, and "\xa01" would be one oversized character.
TEST_P(PrintableTexts, PassTheCheck) {
    LoadLiveBatch(*m_database);
    ServerUnderTest server(m_database->Url());
    RpcClient client(server.Port());
    // Accents, and the no-break space U+00A0, whose first byte also starts the C1 controls.
    proto::Result result =
        client.Ok("GeraLote", {proto::TextRef{"01"}, std::string("0001"), Day(2026, 1, 15),
                               std::string("Ção\xc2\xa0"
                                           "1")});
    // "OK" means that the batch was really generated in the free month of January, not merely that
    // the text got past the check.
    EXPECT_EQ(result.answer, proto::Value(std::string("OK")));
}

INSTANTIATE_TEST_SUITE_P(Engines, PrintableTexts,
                         testing::Values(db::Engine::Sqlite, db::Engine::Postgres),
                         lvx::test::CaseName());

}  // namespace
