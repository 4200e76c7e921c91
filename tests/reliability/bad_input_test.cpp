#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/appserver/support.h"
#include "tests/support/case_name.h"
#include "tests/support/raw_socket.h"

namespace {

using namespace appserver;
using namespace testing_support;
using lvx::test::RawSocket;

constexpr const char* kToken = "s3cr3t-t0ken";
const std::string kAuth = std::string("Authorization: Bearer ") + kToken + "\r\n";
constexpr int kDropped = 0;  // no answer: the connection is closed
constexpr int kRefusal = 1;  // a result whose answer is the method's refusal

struct BadRequest {
    const char* name;
    std::string request;  // the bytes on the wire
    int status;           // HTTP status, or kDropped
    int code = 0;         // with 200: the JSON-RPC error code, or kRefusal
};

std::string Post(const std::string& body, const std::string& extra = kAuth) {
    return lvx::test::PostRequest(kObjectPath, body, extra);
}

std::string Rpc(const std::string& method, const std::string& params) {
    return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
}

// GeraLote of January 2026 with the arguments in `middle` between company and batch code.
std::string Generate(const std::string& company, const std::string& rest) {
    return Rpc("GeraLote", R"([{"ref":")" + company + R"("},)" + rest + "]");
}

const std::string kDate = R"({"date":46037.0})";  // 15 January 2026

std::string Raw(const std::string& head, const std::string& body = {}) {
    return head + "\r\n" + body;
}

std::string Chunked(const std::string& body) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx", body.size());
    return "POST " + std::string(kObjectPath) +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + kAuth +
           "Transfer-Encoding: chunked\r\n\r\n" + size + "\r\n" + body + "\r\n0\r\n\r\n";
}

std::string Nested(int depth) {
    return Rpc("VdLote", "[" + std::string(depth, '[') + std::string(depth, ']') + "]");
}

const std::string kGood = Generate("01", R"("0001",)" + kDate + R"(,"L2026-01")");

// kGood with `key` before its method and arguments.
std::string GoodAfter(const std::string& key) {
    return R"({"jsonrpc":"2.0","id":1,)" + key + "," + kGood.substr(kGood.find(R"("method")"));
}

// GeraLote without its arguments as a notification: it cannot run, and gets no answer.
const std::string kBadNotification = R"({"jsonrpc":"2.0","method":"GeraLote","params":[]})";

const BadRequest kBadRequests[] = {
    // The envelope.
    {"NotJson", Post("{"), 200, -32700},
    {"EmptyBody", Post(""), 200, -32700},
    {"EmptyBatch", Post("[]"), 200, -32600},
    {"NoVersion", Post(R"({"id":1,"method":"VdLote","params":[]})"), 200, -32600},
    {"OtherVersion", Post(R"({"jsonrpc":"2","id":1,"method":"VdLote","params":[]})"), 200, -32600},
    {"FurtherKey", Post(R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[],"x":1})"), 200,
     -32600},
    {"MethodNotText", Post(R"({"jsonrpc":"2.0","id":1,"method":7,"params":[]})"), 200, -32600},
    // A key given twice: neither copy counts.
    {"MethodTwice", Post(GoodAfter(R"("method":"VdLote")")), 200, -32600},
    {"ParamsTwice", Post(GoodAfter(R"("params":[])")), 200, -32600},
    // Batches: each call answered on its own, or the whole refused.
    {"BatchOfBadCalls",
     Post("[1," + GoodAfter(R"("method":"VdLote")") + "," + GoodAfter(R"("params":[])") + "]"),
     200, -32600},
    {"BatchOfCallsWithoutArguments", Post("[" + Rpc("GeraLote", "[]") + "," + Rpc("DesfasLote", "[]") + "]"),
     200, -32602},
    {"BatchOfBadNotifications", Post("[" + kBadNotification + "," + kBadNotification + "]"), 204},
    {"BatchBrokenInOneCall", Post("[" + kGood + R"(,{"jsonrpc":"2.0",)" + "]"), 200, -32700},
    {"BatchOverTheCallLimit",
     Post("[" + kGood + [] {
         std::string more;
         for (std::size_t i = 0; i < RpcEndpoint::kMaxBatchCalls; ++i) {
             more += "," + kGood;
         }
         return more;
     }() + "]"),
     200, -32600},
    {"BatchOverTheBodyLimit",
     Post("[" + kGood + std::string(40 * 1024, ' ') + "," + kGood + std::string(40 * 1024, ' ') +
          "]"),
     413},
    // Ids: a text or null is one, and the call goes on to its arguments.
    {"TextId", Post(R"({"jsonrpc":"2.0","id":"1","method":"VdLote","params":[]})"), 200, -32602},
    {"FractionId", Post(R"({"jsonrpc":"2.0","id":1.5,"method":"VdLote","params":[]})"), 200,
     -32600},
    {"NullId", Post(R"({"jsonrpc":"2.0","id":null,"method":"VdLote","params":[]})"), 200, -32602},
    {"IdPast64Bits",
     Post(R"({"jsonrpc":"2.0","id":18446744073709551616,"method":"VdLote","params":[]})"), 200,
     -32600},
    {"ObjectId", Post(R"({"jsonrpc":"2.0","id":{},"method":"VdLote","params":[]})"), 200, -32600},
    // A notification that cannot run gets no answer either.
    {"NotificationOfABadCall", Post(kBadNotification), 204},
    // The URL.
    {"OtherObject", Raw("GET /rpc/Lvx47520.rdmOutro HTTP/1.1\r\n" + kAuth), 404},
    {"NoObject", Raw("GET /rpc/ HTTP/1.1\r\n" + kAuth), 404},
    {"NestedPath", Raw("GET /rpc/Lvx47520.rdmFechaCustMedCtbl/x HTTP/1.1\r\n" + kAuth), 404},
    {"BrokenEscape", Raw("GET /rpc/%ZZ HTTP/1.1\r\n" + kAuth), 404},
    {"Traversal", Raw("GET /rpc/../../etc/passwd HTTP/1.1\r\n" + kAuth), 404},
    {"AbsoluteTarget", Raw("GET http://x/rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\n" + kAuth),
     404},
    // Methods.
    {"UnknownMethod", Post(Rpc("ApagaTudo", "[]")), 200, -32601},
    {"EmptyMethod", Post(Rpc("", "[]")), 200, -32601},
    {"HttpPut", Raw("PUT /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\n" + kAuth), 405},
    // Argument kinds and counts.
    {"TooFewArguments", Post(Generate("01", R"("0001",)" + kDate)), 200, -32602},
    {"TooManyArguments", Post(Generate("01", R"("0001",)" + kDate + R"(,"L1","x")")), 200, -32602},
    {"ReferenceByValue", Post(Rpc("GeraLote", R"(["01","0001",)" + kDate + R"(,"L1"])")), 200,
     -32602},
    {"DateAsBareNumber", Post(Generate("01", R"("0001",46037,"L1")")), 200, -32602},
    {"TextAsNumber", Post(Generate("01", R"(1,)" + kDate + R"(,"L1")")), 200, -32602},
    {"NullArgument", Post(Generate("01", R"(null,)" + kDate + R"(,"L1")")), 200, -32602},
    {"NamedParameters", Post(Rpc("GeraLote", R"({"empresa":"01"})")), 200, -32602},
    {"TableAsArgument",
     Post(Generate("01", R"("0001",)" + kDate + R"(,{"table":{"columns":[],"rows":[]}})")), 200,
     -32602},
    // Dates.
    {"DateAsText", Post(Generate("01", R"("0001",{"date":"46037"},"L1")")), 200, -32602},
    {"DateNaN", Post(Generate("01", R"("0001",{"date":NaN},"L1")")), 200, -32700},
    {"DateInfinity", Post(Generate("01", R"("0001",{"date":Infinity},"L1")")), 200, -32700},
    {"DateHuge", Post(Generate("01", R"("0001",{"date":1e308},"L1")")), 200, -32602},
    {"DateNegative", Post(Generate("01", R"("0001",{"date":-1000000},"L1")")), 200, -32602},
    {"DateWithFurtherKey", Post(Generate("01", R"("0001",{"date":46037,"x":1},"L1")")), 200,
     -32602},
    // Texts over their columns.
    {"BatchCodeOver20", Post(Generate("01", R"("0001",)" + kDate + R"(,"L2026-01-XXXXXXXXXXXXX")")),
     200, kRefusal},
    {"CompanyOver2", Post(Generate("012", R"("0001",)" + kDate + R"(,"L1")")), 200, kRefusal},
    {"BranchOver4", Post(Generate("01", R"("00011",)" + kDate + R"(,"L1")")), 200, kRefusal},
    {"HugeText",
     Post(Generate("01", R"("0001",)" + kDate + ",\"" + std::string(60000, 'L') + "\"")), 200,
     kRefusal},
    {"EmptyTexts", Post(Generate("", R"("",)" + kDate + R"(,"")")), 200, kRefusal},
    // Invalid UTF-8.
    {"InvalidUtf8", Post(Generate("01", R"("0001",)" + kDate + ",\"L\xC3\x28\"")), 200, -32700},
    {"OverlongUtf8", Post(Generate("01", R"("0001",)" + kDate + ",\"L\xC0\xAF\"")), 200, -32700},
    {"LoneSurrogate", Post(Generate("01", R"("0001",)" + kDate + R"(,"L\ud800")")), 200, -32700},
    // Nesting.
    {"Nested100", Post(Nested(100)), 200, -32600},
    {"Nested33", Post(Nested(32)), 200, -32600},
    {"Nested100000", Post(Nested(30000)), 200, -32600},
    // Size.
    {"BodyOverLimit", Post(std::string(100 * 1024, ' ')), 413},
    {"DeclaredFarOverLimit",
     Raw("POST /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\nContent-Type: "
         "application/json\r\n" +
         kAuth + "Content-Length: 104857600\r\n"),
     413},
    {"DeclaredLongerThanSent",
     Raw("POST /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\nContent-Type: "
         "application/json\r\n" +
             kAuth + "Content-Length: 1000\r\n",
         kGood),
     kDropped},
    // Chunked bodies.
    {"ChunkedNotJson", Chunked("{\"jsonrpc\":"), 200, -32700},
    {"ChunkedOverLimit", Chunked(std::string(100 * 1024, ' ')), 413},
    {"ChunkedBrokenSize",
     Raw("POST /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\nContent-Type: "
         "application/json\r\n" +
             kAuth + "Transfer-Encoding: chunked\r\n",
         "fffffffffffffffffff\r\n"),
     400},
    // NUL.
    {"NulAfterRequest", Post(kGood + '\0' + "junk"), 200, -32700},
    {"NulInsideText",
     Post(Generate("01", R"("0001",)" + kDate +
                             ",\"L\0"
                             "1\"")),
     200, -32700},
    {"JunkAfterRequest", Post(kGood + "}"), 200, -32700},
    // Numbers no double holds.
    {"IdOverflow", Post(R"({"jsonrpc":"2.0","id":-1e999,"method":"GeraLote","params":[]})"), 200,
     -32700},
    {"DateOverflow", Post(Generate("01", R"("0001",{"date":1e400},"L1")")), 200, -32700},
    // Header abuse.
    {"NoToken", Post(kGood, ""), 401},
    {"OtherToken", Post(kGood, "Authorization: Bearer s3cr3t-t0kem\r\n"), 401},
    {"TokenTwice", Post(kGood, kAuth + kAuth), 401},
    {"TokenThenNul", Post(kGood, std::string("Authorization: Bearer ") + kToken + '\0' + "x\r\n"),
     400},
    {"NoContentType",
     Raw("POST /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\n" + kAuth +
             "Content-Length: " + std::to_string(kGood.size()) + "\r\n",
         kGood),
     415},
    {"TextContentType",
     Raw("POST /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\nContent-Type: text/plain\r\n" + kAuth +
             "Content-Length: " + std::to_string(kGood.size()) + "\r\n",
         kGood),
     415},
    {"TwoContentTypes", Post(kGood, kAuth + "Content-Type: text/plain\r\n"), 415},
    {"TwoLengths", Post(kGood, kAuth + "Content-Length: 3\r\n"), 400},
    {"LengthNotANumber",
     Raw("POST /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\nContent-Type: "
         "application/json\r\n" +
             kAuth + "Content-Length: 12abc\r\n",
         kGood),
     400},
    {"LengthAndChunked", Post(kGood, kAuth + "Transfer-Encoding: chunked\r\n"), 400},
    {"HugeHeader", Post(kGood, kAuth + "X-Filler: " + std::string(64 * 1024, 'a') + "\r\n"), 431},
    {"ManyHeaders",
     [] {
         std::string many;
         for (int i = 0; i < 3000; ++i) {
             many += "X-" + std::to_string(i) + ": v\r\n";
         }
         return Post(kGood, kAuth + many);
     }(),
     431},
    {"BrokenRequestLine", Raw("POST\r\n"), 400},
    {"UnknownHttpVersion", Raw("GET /health HTTP/2.0\r\n"), 400},
};

// Every request on a connection of its own against one server with a token, a body limit of
// 64 KiB and a request deadline of one second.
class BadInput : public testing::TestWithParam<BadRequest> {
protected:
    static void SetUpTestSuite() {
        std::string reason;
        s_database =
            new std::optional<TestDatabase>(TestDatabase::Create(db::Engine::Sqlite, &reason));
        ASSERT_TRUE(*s_database) << reason;
        std::unique_ptr<db::Database> db = (*s_database)->Open();
        AddBranch(*db, "0001", "Matriz", "01");
        AddProduct(*db, "P1", "Parafuso");
        AddMovement(*db, "0001", "P1", "2026-01-05", 'E', "10", "50.00");
        AddMovement(*db, "0001", "P1", "2026-01-20", 'S', "4", "0");
        HttpOptions options;
        options.token = kToken;
        options.maxBodyBytes = 64 * 1024;
        options.requestTimeout = std::chrono::seconds(1);
        s_server = new ServerUnderTest((*s_database)->Url(), options);
        s_before = Written();
    }

    // After the whole table the server still serves, and the good request that the rows
    // spoil does write its batch: "nothing written" above meant something.
    static void TearDownTestSuite() {
        RpcClient client(s_server->Port(), kToken);
        proto::Result result =
            client.Ok("GeraLote", {proto::TextRef{"01"}, std::string("0001"),
                                   proto::Date{Serial(2026, 1, 15)}, std::string("L2026-01")});
        EXPECT_EQ(result.answer, proto::Value(std::string("OK")));
        EXPECT_NE(Written(), s_before);
        delete s_server;
        delete s_database;
    }

    // Every row of the tables the server writes.
    static Texts Written() {
        std::unique_ptr<db::Database> db = (*s_database)->Open();
        Texts rows;
        for (const char* table : {"LOTECTBL", "LANCTOCTBL", "FECHACUSTOCTBL"}) {
            Texts some = TextsOf(db->Query(std::string("SELECT * FROM ") + table));
            rows.insert(rows.end(), some.begin(), some.end());
        }
        return rows;
    }

    static std::optional<TestDatabase>* s_database;
    static ServerUnderTest* s_server;
    static Texts s_before;
};

std::optional<TestDatabase>* BadInput::s_database = nullptr;
ServerUnderTest* BadInput::s_server = nullptr;
Texts BadInput::s_before;

TEST_P(BadInput, AnsweredWithItsErrorAndNothingWritten) {
    const BadRequest& bad = GetParam();
    RawSocket socket(s_server->Port());
    socket.Send(bad.request);
    RawSocket::Answer answer = socket.ReadAnswer(std::chrono::seconds(4));
    EXPECT_EQ(answer.status, bad.status) << answer.head << answer.body;
    if (bad.status == kDropped) {
        EXPECT_TRUE(answer.closed);
    }
    // A batch's answers each have the code.
    std::vector<proto::Response> responses;
    if (answer.status == 200) {
        const nlohmann::json body = nlohmann::json::parse(answer.body);
        for (const nlohmann::json& each : body.is_array() ? body : nlohmann::json::array({body})) {
            responses.push_back(proto::DecodeResponse(each.dump()));
        }
    }
    if (bad.status == 204) {
        EXPECT_EQ(answer.body, "");
    }
    for (const proto::Response& response : responses) {
        if (bad.code == kRefusal) {
            const auto* result = std::get_if<proto::Result>(&response.outcome);
            ASSERT_NE(result, nullptr) << answer.body;
            const auto* text = std::get_if<std::string>(&result->answer);
            EXPECT_TRUE(text && *text != "OK") << answer.body;
        } else {
            const auto* error = std::get_if<proto::RpcError>(&response.outcome);
            ASSERT_NE(error, nullptr) << answer.body;
            EXPECT_EQ(error->code, bad.code) << error->message;
        }
    }
    // Nothing of the library's own words or of the server's insides reaches the wire.
    for (const char* inside : {"json.exception", "EXCEPTION", "what()", "std::"}) {
        EXPECT_EQ(answer.head.find(inside), std::string::npos) << answer.head;
        EXPECT_EQ(answer.body.find(inside), std::string::npos) << answer.body;
    }
    EXPECT_EQ(Written(), s_before);
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, testing::ValuesIn(kBadRequests), lvx::test::CaseName());

}  // namespace
