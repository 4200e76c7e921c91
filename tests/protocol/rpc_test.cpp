#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "protocol/reader.h"
#include "protocol/rpc.h"
#include "tests/support/case_name.h"

namespace {

using nlohmann::json;
using proto::Value;

TEST(RpcRequest, TravelsWithItsArgumentsInOrder) {
    const proto::Request request{
        7,
        "VdLote",
        {proto::TextRef{"01"}, std::string("L2026"), proto::Date{46327}, proto::Date{46356}}};
    const std::string body = proto::EncodeRequest(request);
    EXPECT_EQ(json::parse(body), json::parse(R"({"jsonrpc": "2.0", "id": 7, "method": "VdLote",
        "params": [{"ref": "01"}, "L2026", {"date": 46327.0}, {"date": 46356.0}]})"));
    EXPECT_EQ(proto::DecodeRequest(body), request);
}

TEST(RpcRequest, MayLeaveOutTheParams) {
    const auto request = proto::DecodeRequest(R"({"jsonrpc": "2.0", "id": 1, "method": "Ping"})");
    EXPECT_TRUE(request.params.empty());
}

struct IdCase {
    const char* name;
    const char* id;  // as JSON; empty: no id
    std::optional<proto::Id> read;
};

class RequestId : public testing::TestWithParam<IdCase> {};

// The id comes back in the answer as the client wrote it; without one, the request is a
// notification.
TEST_P(RequestId, IsReadAndEchoedAsSent) {
    const IdCase& c = GetParam();
    const std::string body = std::string(R"({"jsonrpc": "2.0", "method": "Ping")") +
                             (*c.id ? std::string(R"(, "id": )") + c.id : "") + "}";
    const proto::Request request = proto::DecodeRequest(body);
    EXPECT_EQ(request.id, c.read);
    EXPECT_EQ(proto::DecodeRequest(proto::EncodeRequest(request)), request);
    const std::string answer = proto::EncodeResult(request.id.value_or(proto::Id{}), {});
    EXPECT_EQ(json::parse(answer)["id"], json::parse(*c.id ? c.id : "null"));
    EXPECT_EQ(proto::DecodeResponse(answer).id, request.id.value_or(proto::Id{}));
}

INSTANTIATE_TEST_SUITE_P(
    Ids, RequestId,
    testing::Values(IdCase{"Integer", "-9223372036854775808", proto::Id{INT64_MIN}},
                    IdCase{"Text", R"("a\"1\u00e7")", proto::Id{std::string("a\"1\u00e7")}},
                    IdCase{"EmptyText", R"("")", proto::Id{std::string()}},
                    IdCase{"Null", "null", proto::Id{}},
                    IdCase{"NoneIsANotification", "", std::nullopt}),
    lvx::test::CaseName());

struct BadRequestCase {
    const char* name;
    const char* body;
    int code;
    bool idKnown;
};

class BadRequest : public testing::TestWithParam<BadRequestCase> {};

TEST_P(BadRequest, CarriesTheCodeToAnswerWith) {
    const auto& c = GetParam();
    try {
        proto::DecodeRequest(c.body);
        FAIL() << "accepted " << c.body;
    } catch (const proto::RequestError& e) {
        EXPECT_EQ(e.code(), c.code) << e.what();
        EXPECT_EQ(e.id(), c.idKnown ? std::optional<proto::Id>(5) : std::nullopt);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BadRequest,
    testing::Values(
        BadRequestCase{"NotJson", R"({"jsonrpc": "2.0", "id": 5,)", proto::rpc_code::ParseError,
                       false},
        BadRequestCase{"NotAnObject", "[1]", proto::rpc_code::InvalidRequest, false},
        BadRequestCase{"FractionId", R"({"jsonrpc": "2.0", "id": 5.5, "method": "GeraLote"})",
                       proto::rpc_code::InvalidRequest, false},
        BadRequestCase{"ListId", R"({"jsonrpc": "2.0", "id": [5], "method": "GeraLote"})",
                       proto::rpc_code::InvalidRequest, false},
        BadRequestCase{"WrongVersion", R"({"jsonrpc": "1.0", "id": 5, "method": "GeraLote"})",
                       proto::rpc_code::InvalidRequest, true},
        BadRequestCase{"NoMethod", R"({"jsonrpc": "2.0", "id": 5})",
                       proto::rpc_code::InvalidRequest, true},
        BadRequestCase{"UnknownKey", R"({"jsonrpc": "2.0", "id": 5, "method": "GeraLote", "x": 1})",
                       proto::rpc_code::InvalidRequest, true},
        // A key given twice: no copy is taken over the other.
        BadRequestCase{
            "MethodTwice",
            R"({"jsonrpc": "2.0", "id": 5, "method": "GeraLote", "method": "GetFechamentos"})",
            proto::rpc_code::InvalidRequest, true},
        BadRequestCase{
            "EscapedMethodTwice",
            R"({"jsonrpc": "2.0", "id": 5, "method": "GeraLote", "m\u0065thod": "GeraLote"})",
            proto::rpc_code::InvalidRequest, true},
        BadRequestCase{
            "ParamsTwice",
            R"({"jsonrpc": "2.0", "id": 5, "method": "GeraLote", "params": {}, "params": []})",
            proto::rpc_code::InvalidRequest, true},
        BadRequestCase{"VersionTwice",
                       R"({"jsonrpc": "1.0", "jsonrpc": "2.0", "id": 5, "method": "GeraLote"})",
                       proto::rpc_code::InvalidRequest, true},
        BadRequestCase{"IdTwice", R"({"jsonrpc": "2.0", "id": 5, "id": 5, "method": "GeraLote"})",
                       proto::rpc_code::InvalidRequest, false},
        BadRequestCase{"NamedParams",
                       R"({"jsonrpc": "2.0", "id": 5, "method": "GeraLote", "params": {"a": 1}})",
                       proto::rpc_code::InvalidParams, true},
        BadRequestCase{
            "MalformedParam",
            R"({"jsonrpc": "2.0", "id": 5, "method": "GeraLote", "params": ["01", {"date": "x"}]})",
            proto::rpc_code::InvalidParams, true},
        BadRequestCase{
            "IdAfterAMalformedParam",
            R"({"jsonrpc": "2.0", "method": "GeraLote", "params": [{"table": {"rows": 1}}], "id": 5})",
            proto::rpc_code::InvalidParams, true},
        BadRequestCase{"NotJsonAfterWhatIsWrong",
                       R"({"jsonrpc": "1.0", "id": "5", "x": 1, "params": [{"date": "x"}, tru]})",
                       proto::rpc_code::ParseError, false}),
    lvx::test::CaseName());

// Each element of a batch is read on its own; only what spoils the whole body fails it.
TEST(RequestBatch, IsReadElementByElement) {
    const proto::RequestBody read = proto::DecodeRequestBody(
        R"([{"jsonrpc": "2.0", "id": "a", "method": "VdLote"}, 7,
            {"jsonrpc": "2.0", "method": "GeraLote", "params": [{"x": 1}]}])",
        3);
    EXPECT_TRUE(read.batch);
    ASSERT_EQ(read.requests.size(), 3u);
    EXPECT_EQ(std::get<proto::Request>(read.requests[0]),
              (proto::Request{proto::Id{std::string("a")}, "VdLote", {}}));
    EXPECT_EQ(std::get<proto::RequestError>(read.requests[1]).code(),
              proto::rpc_code::InvalidRequest);
    const auto& notification = std::get<proto::RequestError>(read.requests[2]);
    EXPECT_EQ(notification.code(), proto::rpc_code::InvalidParams);
    EXPECT_FALSE(proto::IsAnswered(notification.id(), notification.code()));

    EXPECT_FALSE(proto::DecodeRequestBody(R"({"jsonrpc": "2.0", "method": "VdLote"})", 3).batch);
    for (const auto& [body, code] : std::vector<std::pair<const char*, int>>{
             {"[]", proto::rpc_code::InvalidRequest},
             {"[1, 2, 3, 4]", proto::rpc_code::InvalidRequest},
             {R"([{"jsonrpc": "2.0", "id": 1, "method": "VdLote"}, {"jsonrpc": ])",
              proto::rpc_code::ParseError}}) {
        SCOPED_TRACE(body);
        try {
            proto::DecodeRequestBody(body, 3);
            ADD_FAILURE() << "accepted";
        } catch (const proto::RequestError& e) {
            EXPECT_EQ(e.code(), code) << e.what();
            EXPECT_EQ(e.id(), std::nullopt);
        }
    }
}

TEST(RpcResponse, ResultRoundTripWithRefs) {
    const proto::Result result{Value{std::string("OK")}, {{1, "02"}, {3, ""}}};
    const std::string body = proto::EncodeResult(9, result);
    EXPECT_EQ(
        json::parse(body),
        json::parse(
            R"({"jsonrpc": "2.0", "id": 9, "result": {"answer": "OK", "refs": {"1": "02", "3": ""}}})"));
    EXPECT_EQ(proto::DecodeResponse(body), (proto::Response{9, result}));
}

TEST(RpcResponse, ErrorRoundTripKeepsTheMessageAsItIs) {
    const proto::RpcError error{proto::rpc_code::ServerError, "Lote 12 já contabilizado."};
    EXPECT_EQ(proto::DecodeResponse(proto::EncodeError(4, error)), (proto::Response{4, error}));
    EXPECT_EQ(proto::DecodeResponse(proto::EncodeError(std::nullopt, error)),
              (proto::Response{std::nullopt, error}));
}

TEST(RpcResponse, RefsMayBeLeftOut) {
    const auto response =
        proto::DecodeResponse(R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": null}})");
    EXPECT_TRUE(std::get<proto::Result>(response.outcome).refs.empty());
}

// What a sink is handed: cells in order, each of its column's kind, also when the rows come
// before the columns in the body.
class RecordingSink final : public proto::TableSink {
public:
    void Start(const std::vector<proto::Column>& columns, std::size_t rows) override {
        seen += std::to_string(columns.size()) + " columns, " + std::to_string(rows) + " rows;";
    }
    void Null(std::size_t c) override { seen += std::to_string(c) + ":null;"; }
    void Text(std::size_t c, std::string_view text) override {
        seen += std::to_string(c) + ":\"" + std::string(text) + "\";";
    }
    void Real(std::size_t c, double value) override {
        seen += std::to_string(c) + ":" + std::to_string(value) + ";";
    }
    void Integer(std::size_t c, std::int64_t value) override {
        seen += std::to_string(c) + ":i" + std::to_string(value) + ";";
    }
    void Boolean(std::size_t c, bool value) override {
        seen += std::to_string(c) + (value ? ":true;" : ":false;");
    }
    void EndRow() override { seen += "|"; }
    std::string seen;
};

TEST(RpcResponse, ATableAnswersRowsGoToTheSinkAndTheAnswerKeepsTheColumns) {
    for (
        const std::string table :
        {R"({"columns": [{"name": "P", "type": "string"}, {"name": "Q", "type": "float"},
                          {"name": "N", "type": "integer"}], "rows": [["a\u00e9", 2, 3], [null, 1.5, null]]})",
         R"({"rows": [["a\u00e9", 2, 3], [null, 1.5, null]], "columns": [{"name": "P", "type": "string"},
                          {"name": "Q", "type": "float"}, {"name": "N", "type": "integer"}]})"}) {
        RecordingSink sink;
        const auto response = proto::DecodeResponse(
            R"({"jsonrpc": "2.0", "id": 5, "result": {"answer": {"table": )" + table + "}}}", sink);
        EXPECT_EQ(sink.seen,
                  "3 columns, 2 rows;0:\"aé\";1:2.000000;2:i3;|0:null;1:1.500000;2:null;|");
        const auto& answer = std::get<proto::Result>(response.outcome).answer;
        ASSERT_TRUE(std::holds_alternative<proto::Table>(answer));
        EXPECT_EQ(std::get<proto::Table>(answer).columns.size(), 3u);
        EXPECT_TRUE(std::get<proto::Table>(answer).rows.empty());
    }
}

// A table answer's rows are read a slice of whole rows at a time: what the sink gets does not
// depend on where the slices end, also with brackets, commas and quotes inside the texts.
TEST(RpcResponse, RowsReadInSlicesOfAnySizeGiveTheSameCells) {
    const std::string columns =
        R"("columns": [{"name": "P", "type": "string"}, {"name": "Q", "type": "float"}])";
    const std::string rows =
        R"("rows": [ ["a]b", 1],["{c,\"d\"}", 2.5], ["e\\", null] ,[ "[\"]" , -3 ],
                     ["\u005d\"", 4] ])";
    for (const std::string& table : {columns + ", " + rows, rows + ", " + columns}) {
        const std::string body = R"({"jsonrpc": "2.0", "id": 7, "result": {"answer": {"table": {)" +
                                 table + R"(}}, "refs": {"1": "x"}}})";
        for (std::size_t slice = 1; slice <= body.size(); ++slice) {
            RecordingSink sink;
            const auto response = proto::reader::DecodeResponse(body, sink, slice);
            ASSERT_EQ(sink.seen,
                      "2 columns, 5 rows;0:\"a]b\";1:1.000000;|0:\"{c,\"d\"}\";1:2.500000;|"
                      "0:\"e\\\";1:null;|0:\"[\"]\";1:-3.000000;|0:\"]\"\";1:4.000000;|")
                << "slices of " << slice << " bytes";
            const auto& result = std::get<proto::Result>(response.outcome);
            ASSERT_EQ(std::get<proto::Table>(result.answer).columns.size(), 2u);
            ASSERT_EQ(result.refs.at(1), "x");
        }
    }
}

struct SlicedFaultCase {
    const char* name;
    const char* rows;
    const char* message;
};

class SlicedFault : public testing::TestWithParam<SlicedFaultCase> {};

// A fault in a later slice is told with its row counted from the first, and a body that is no
// JSON somewhere is said to be so before a bad cell earlier in it, as when read whole.
TEST_P(SlicedFault, IsToldAsTheWholeBodyTellsIt) {
    const std::string body =
        std::string(
            R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": {"table": )"
            R"({"columns": [{"name": "P", "type": "string"}, {"name": "Q", "type": "float"}],)"
            R"( "rows": )") +
        GetParam().rows + "}}}}";
    for (const std::size_t slice :
         {std::size_t{1}, std::size_t{12}, proto::reader::kRowSliceBytes}) {
        RecordingSink sink;
        try {
            proto::reader::DecodeResponse(body, sink, slice);
            ADD_FAILURE() << "read in slices of " << slice << " bytes";
        } catch (const proto::ProtocolError& e) {
            EXPECT_STREQ(e.what(), GetParam().message) << "slices of " << slice << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SlicedFault,
    testing::Values(SlicedFaultCase{"CellOfAnotherKind", R"([["a", 1], ["b", 2], ["c", "3"]])",
                                    "tabela, linha 3, coluna Q: esperado número, veio texto."},
                    SlicedFaultCase{"RowTooShort", R"([["a", 1], ["b", 2], ["c"]])",
                                    "tabela, linha 3: 1 células para 2 colunas."},
                    SlicedFaultCase{"RowNotAList", R"([["a", 1], ["b", 2], {"P": "c"}])",
                                    "tabela, linha 3: esperado lista, veio objeto."},
                    SlicedFaultCase{"NoJsonAfterABadCell",
                                    "[[\"a\", \"1\"], [\"b\", 2], [\"\xff\", 3]]",
                                    "resposta: o corpo não é JSON válido."},
                    SlicedFaultCase{"NoCommaBetweenRows", R"([["a", 1] ["b", 2]])",
                                    "resposta: o corpo não é JSON válido."},
                    SlicedFaultCase{"UnclosedText", R"([["a", 1], ["b, 2]])",
                                    "resposta: o corpo não é JSON válido."},
                    SlicedFaultCase{"NumberTooLarge", R"([["a", 1], ["b", 1e400]])",
                                    "resposta: número fora do intervalo representável."}),
    lvx::test::CaseName());

struct BadResponseCase {
    const char* name;
    const char* body;
};

class BadResponse : public testing::TestWithParam<BadResponseCase> {};

TEST_P(BadResponse, IsAProtocolError) {
    EXPECT_THROW(proto::DecodeResponse(GetParam().body), proto::ProtocolError);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BadResponse,
    testing::Values(
        BadResponseCase{"Garbage", "<html>502 Bad Gateway</html>"}, BadResponseCase{"Empty", ""},
        BadResponseCase{"TrailingContent",
                        R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": "OK"}} {"x": 1})"},
        BadResponseCase{"NumberTooLarge",
                        R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": 1e400}})"},
        BadResponseCase{"InvalidUtf8",
                        "{\"jsonrpc\": \"2.0\", \"id\": 1, \"result\": {\"answer\": \"\xff\"}}"},
        BadResponseCase{"TableCellOfAnotherKind",
                        R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": {"table":
                           {"columns": [{"name": "Q", "type": "float"}], "rows": [["1"]]}}}})"},
        BadResponseCase{"NoVersion", R"({"id": 1, "result": {"answer": "OK"}})"},
        BadResponseCase{"NoId", R"({"jsonrpc": "2.0", "result": {"answer": "OK"}})"},
        BadResponseCase{"FractionId",
                        R"({"jsonrpc": "2.0", "id": 1.5, "result": {"answer": "OK"}})"},
        BadResponseCase{
            "BothResultAndError",
            R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": "OK"}, "error": {"code": 1, "message": "x"}})"},
        BadResponseCase{"NeitherResultNorError", R"({"jsonrpc": "2.0", "id": 1})"},
        BadResponseCase{"NoAnswer", R"({"jsonrpc": "2.0", "id": 1, "result": {"refs": {}}})"},
        BadResponseCase{"MalformedAnswer",
                        R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": [1]}})"},
        BadResponseCase{
            "RefAtPositionZero",
            R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": "OK", "refs": {"0": "x"}}})"},
        BadResponseCase{
            "RefPositionNotANumber",
            R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": "OK", "refs": {"first": "x"}}})"},
        BadResponseCase{
            "RefNotText",
            R"({"jsonrpc": "2.0", "id": 1, "result": {"answer": "OK", "refs": {"1": 2}}})"},
        BadResponseCase{"ErrorWithoutMessage",
                        R"({"jsonrpc": "2.0", "id": 1, "error": {"code": -32000}})"},
        BadResponseCase{"ErrorWithoutCode",
                        R"({"jsonrpc": "2.0", "id": 1, "error": {"message": "x"}})"}),
    lvx::test::CaseName());

TEST(ObjectOpening, BodiesRoundTrip) {
    const proto::ObjectInfo info{"Lvx47520.rdmFechaCustMedCtbl",
                                 {"GetFechamentos", "VdLote", "GeraLote", "DesfasLote"}};
    EXPECT_EQ(proto::DecodeObjectInfo(proto::EncodeObjectInfo(info)), info);
    EXPECT_EQ(proto::DecodeErrorBody(proto::EncodeErrorBody("Objeto não encontrado.")),
              "Objeto não encontrado.");
    EXPECT_THROW(proto::DecodeObjectInfo(R"({"methods": []})"), proto::ProtocolError);
    EXPECT_THROW(proto::DecodeErrorBody("Not Found"), proto::ProtocolError);
}

TEST(ObjectOpening, PathCarriesTheNameAsOneSegment) {
    EXPECT_EQ(proto::ObjectPath("Lvx47520.rdmFechaCustMedCtbl"),
              "/rpc/Lvx47520.rdmFechaCustMedCtbl");
    EXPECT_EQ(proto::ObjectPath("a b/c?d%"), "/rpc/a%20b%2Fc%3Fd%25");
    EXPECT_EQ(proto::ObjectPath("ç"), "/rpc/%C3%A7");
}

TEST(RpcEncode, RefusesTextThatIsNotUtf8) {
    EXPECT_THROW(proto::EncodeRequest({1, "GetFechamentos", {std::string("\xff\xfe")}}),
                 proto::ProtocolError);
}

}  // namespace
