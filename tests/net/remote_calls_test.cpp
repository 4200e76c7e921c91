/*
 * Checks the remote functions on both sides of the wire: the method name and JSON parameters they
 * send, and what they make of the server's answer. The tests open the fixture's connection,
 * prepare the fake server's answer where it matters, make the call, then inspect the last request
 * or the returned value. By-reference texts, the strict "OK" check and table answers each have
 * their own tests. The expected JSON spells dates as day numbers, which match the date constants
 * below.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net_fixture.h"
#include "protocol/closing.h"
#include "remote/remote_calls.h"

namespace {

using namespace std::chrono;
using proto::ColumnType;
using proto::Date;
using proto::Value;

// November 2026, as the screen sends it: the month's bounds and the entered day.
const Date kFirst = proto::DateFromDay(year{2026} / 11 / 1);
// Day number 46356 in the JSON below; kFirst is 46327 and kEntered, 14 days after it, 46341.
const Date kLast = proto::DateFromDay(year{2026} / 11 / 30);
const Date kEntered = proto::DateFromDay(year{2026} / 11 / 15);

// Reads the parameters of the latest request, so it must follow a call: the opening is a request
// too, and at() throws when the body has no "params".
nlohmann::json SentParams(const FakeAppServer& server) {
    return nlohmann::json::parse(server.Requests().back().body).at("params");
}

struct ArgsCase {
    const char* name;
    void (*call)(TNetConnection& net, std::string& cdEmpresa);
    const char* method;
    // JSON text, parsed before it is compared: spacing is free, but the order and kind of the
    // parameters count.
    const char* params;
};

class RemoteCallArgs : public NetTest, public testing::WithParamInterface<ArgsCase> {};

TEST_P(RemoteCallArgs, GoInTheMethodsOrderWithTheirKinds) {
    Open();
    std::string cdEmpresa = "01";
    GetParam().call(connection, cdEmpresa);
    // The opening is not counted here, so one remote function must make exactly one call.
    ASSERT_EQ(server.Calls().size(), 1u);
    EXPECT_EQ(server.Calls()[0].method, GetParam().method);
    EXPECT_EQ(SentParams(server), nlohmann::json::parse(GetParam().params));
}

// The company code travels as {"ref": ...} because the server may change it, whereas the branch
// code is a plain text. The lot's place differs by method: second in VdLote, last in GeraLote and
// DesfasLote. The final row shows that a leading blank is sent as it is.
INSTANTIATE_TEST_SUITE_P(
    Methods, RemoteCallArgs,
    testing::Values(
        ArgsCase{"GetFechamentos",
                 [](TNetConnection& net, std::string&) {
                     remote::GetFechamentos(net, "0001", kFirst, kLast);
                 },
                 "GetFechamentos", R"(["0001", {"date": 46327}, {"date": 46356}])"},
        ArgsCase{"VdLote",
                 [](TNetConnection& net, std::string& cdEmpresa) {
                     remote::VdLote(net, cdEmpresa, "L2026-11", kFirst, kLast);
                 },
                 "VdLote", R"([{"ref": "01"}, "L2026-11", {"date": 46327}, {"date": 46356}])"},
        ArgsCase{"GeraLote",
                 [](TNetConnection& net, std::string& cdEmpresa) {
                     remote::GeraLote(net, cdEmpresa, "0001", kEntered, "L2026-11");
                 },
                 "GeraLote", R"([{"ref": "01"}, "0001", {"date": 46341}, "L2026-11"])"},
        ArgsCase{"DesfasLote",
                 [](TNetConnection& net, std::string& cdEmpresa) {
                     remote::DesfasLote(net, cdEmpresa, "0001", kFirst, kLast, "L2026-11");
                 },
                 "DesfasLote",
                 R"([{"ref": "01"}, "0001", {"date": 46327}, {"date": 46356}, "L2026-11"])"},
        ArgsCase{"TextsGoAsTheyAre",
                 [](TNetConnection& net, std::string&) {
                     remote::GetFechamentos(net, " 1", kFirst, kLast);
                 },
                 "GetFechamentos", R"([" 1", {"date": 46327}, {"date": 46356}])"}),
    lvx::test::CaseName());

struct RefCase {
    const char* name;
    const char* before;
    const char* after;
};

class ByReference : public NetTest, public testing::WithParamInterface<RefCase> {};

TEST_P(ByReference, TheCompanyCodeTakesTheServersText) {
    Open();
    // By-reference values are numbered from 1, so {1, ...} is the parameter that SentParams shows
    // at index 0. The answer is a table with no rows, as this test looks only at the company code.
    server.Answer(proto::Table{{{"CDLOTE", ColumnType::String, 20}}, {}}, {{1, GetParam().after}});
    std::string cdEmpresa = GetParam().before;
    remote::VdLote(connection, cdEmpresa, "L1", kFirst, kLast);
    EXPECT_EQ(SentParams(server).at(0), nlohmann::json({{"ref", GetParam().before}}));
    EXPECT_EQ(cdEmpresa, GetParam().after);
}

// An empty text is a value like any other: it is sent as an empty ref, and when it comes back it
// replaces "01" instead of counting as no change.
INSTANTIATE_TEST_SUITE_P(Texts, ByReference,
                         testing::Values(RefCase{"Changed", "01", "07"},
                                         RefCase{"Unchanged", "01", "01"},
                                         RefCase{"EmptySentFilled", "", "01"},
                                         RefCase{"FilledCameBackEmpty", "01", ""}),
                         lvx::test::CaseName());

// The caller's variable carries the code from one call to the next: VdLote's answer turns "01"
// into "07", and GeraLote must then send "07".
TEST_F(NetTest, TheCompanyCodeThatVdLoteLeavesIsTheOneGeraLoteSends) {
    Open();
    server.OnCall([](const proto::Request& call, const httplib::Request&,
                     httplib::Response& response) {
        if (call.method == "VdLote") {
            FakeAppServer::Reply(call, response,
                                 {proto::Table{{{"CDLOTE", ColumnType::String}}, {}}, {{1, "07"}}});
        } else {
            // Echoes the code that was received. std::get throws unless the first parameter
            // arrived as a by-reference text.
            FakeAppServer::Reply(
                call, response,
                {std::string("OK"), {{1, std::get<proto::TextRef>(call.params[0]).text}}});
        }
    });
    std::string cdEmpresa = "01";
    remote::VdLote(connection, cdEmpresa, "L1", kFirst, kLast);
    remote::CheckOkAnswer(remote::GeraLote(connection, cdEmpresa, "0001", kEntered, "L1"));
    // The latest request is GeraLote's, so this is what the second call sent.
    EXPECT_EQ(SentParams(server).at(0), nlohmann::json({{"ref", "07"}}));
}

struct OkCase {
    const char* name;
    // Can hold any kind of protocol value, since the server may answer with something other than
    // text.
    Value answer;
    bool ok;
    const char* text;  // the error message on failure
};

// An answer without text would give the user an error box without words.
const char* const kNoAnswer = "O servidor de aplicação não deu resposta à operação GeraLote.";

class OkAnswer : public NetTest, public testing::WithParamInterface<OkCase> {};

// GeraLote hands back even a refusal without throwing; the verdict falls in CheckOkAnswer, which
// raises RefusalError with the answer written out as text.
TEST_P(OkAnswer, OnlyTheTextOKIsASuccess) {
    Open();
    server.Answer(GetParam().answer, {{1, "01"}});
    std::string cdEmpresa = "01";
    // The qualifier is needed: a plain OkAnswer would mean the test class.
    const remote::OkAnswer answer = remote::GeraLote(connection, cdEmpresa, "0001", kEntered, "L1");
    if (GetParam().ok) {
        EXPECT_NO_THROW(remote::CheckOkAnswer(answer));
        return;
    }
    try {
        remote::CheckOkAnswer(answer);
        FAIL() << "taken as success";
    } catch (const remote::RefusalError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().text);
    }
}

// The comparison is exact: case, blanks and a full stop all count, and even "OK" sent as a
// by-reference text is a refusal. Other kinds are shown as text: 3.0 as "3", 1e21 in full digits
// without an exponent, a date with the day first. Null, an empty text and an empty failure report
// carry no words, so kNoAnswer stands in for them.
INSTANTIATE_TEST_SUITE_P(
    Answers, OkAnswer,
    testing::Values(
        OkCase{"OK", std::string("OK"), true, ""},
        OkCase{"LowerCase", std::string("ok"), false, "ok"},
        OkCase{"BlankBefore", std::string(" OK"), false, " OK"},
        OkCase{"BlankAfter", std::string("OK "), false, "OK "},
        OkCase{"PointAfter", std::string("OK."), false, "OK."},
        OkCase{"Refusal", std::string("Lote já contabilizado."), false, "Lote já contabilizado."},
        OkCase{"EmptyText", std::string(""), false, kNoAnswer},
        OkCase{"Integer", std::int64_t{42}, false, "42"},
        OkCase{"NegativeInteger", std::int64_t{-7}, false, "-7"},
        OkCase{"Float", 2.5, false, "2.5"}, OkCase{"WholeFloat", 3.0, false, "3"},
        OkCase{"LargeFloat", 1e21, false, "1000000000000000000000"},
        OkCase{"Null", std::monostate{}, false, kNoAnswer},
        OkCase{"EmptyFailureReport", proto::Failure{""}, false, kNoAnswer},
        OkCase{"True", true, false, "True"}, OkCase{"False", false, false, "False"},
        OkCase{"Date", kFirst, false, "01/11/2026"},
        OkCase{"TextByReference", proto::TextRef{"OK"}, false, "OK"},
        OkCase{"FailureReport", proto::Failure{"Filial bloqueada."}, false, "Filial bloqueada."}),
    lvx::test::CaseName());

// Two rows that between them cover the cases a cell can get wrong: fractions, zeros that must not
// turn into blanks, and columns that are empty in one row and filled in the other. Each row needs
// one cell per column of ClosingColumns, in that order.
proto::Table ClosingTable() {
    proto::Table table{proto::ClosingColumns(), {}};
    table.rows.push_back({std::string("0001"), std::string("Matriz"), 46327.0, std::string("P001"),
                          std::string("Parafuso sextavado"), 10.0, 25.0, 5.0, 15.5, 2.7, 3.0, 8.1,
                          12.0, 32.4, std::monostate{}, std::string("01"), std::monostate{}});
    table.rows.push_back({std::string("0001"), std::string("Matriz"), 46327.0, std::string("P002"),
                          std::string("Porca"), 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0,
                          std::string("L"), std::string("01"), std::string("L2026-11")});
    return table;
}

// The cell as the list holds it: date-time columns as ui::DateTime.
ui::Variant Held(const proto::Cell& cell, ColumnType type) {
    // The protocol holds a date-time as a plain double, so only the column's type tells it from a
    // number: 46327.0 becomes a ui::DateTime in a DateTime column and stays a number elsewhere.
    // Other kinds pass through unchanged.
    return std::visit(
        [type](const auto& v) -> ui::Variant {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, double>) {
                return type == ColumnType::DateTime ? ui::Variant{ui::DateTime{v}} : ui::Variant{v};
            } else {
                return v;
            }
        },
        cell);
}

TEST_F(NetTest, ATableAnswerComesBackWholeAndAFailureReportAsAFailure) {
    Open();
    const proto::Table closing = ClosingTable();
    server.Answer(closing, {});
    const TableAnswer whole = remote::GetFechamentos(connection, "0001", kFirst, kLast);
    // The rows are handed over apart from the answer, which keeps only the table's columns.
    EXPECT_EQ(whole.answer, (Value{proto::Table{closing.columns, {}}}));
    ASSERT_EQ(whole.rows.RowCount(), closing.rows.size());
    for (std::size_t r = 0; r < closing.rows.size(); ++r) {
        for (std::size_t c = 0; c < closing.columns.size(); ++c) {
            EXPECT_EQ(whole.rows.Value(r, c), Held(closing.rows[r][c], closing.columns[c].type))
                << closing.columns[c].name << " row " << r;
        }
    }

    server.Answer(proto::Failure{"Filial 0001 sem fechamento no mês."}, {});
    // A failure report is returned, not thrown, so a caller has to look at `answer` before reading
    // zero rows as an empty month.
    const TableAnswer failure = remote::GetFechamentos(connection, "0001", kFirst, kLast);
    EXPECT_EQ(failure.answer, Value{proto::Failure{"Filial 0001 sem fechamento no mês."}});
    EXPECT_EQ(failure.rows.RowCount(), 0u);

    // A table without rows also gives zero rows, but unlike a failure it is still a table and
    // keeps its columns.
    server.Answer(proto::Table{closing.columns, {}}, {});
    const TableAnswer empty = remote::GetFechamentos(connection, "0001", kFirst, kLast);
    ASSERT_TRUE(std::holds_alternative<proto::Table>(empty.answer));
    EXPECT_EQ(empty.rows.RowCount(), 0u);
    EXPECT_EQ(empty.rows.Columns().size(), closing.columns.size());
}

}  // namespace
