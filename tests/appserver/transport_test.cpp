/*
 * Tests the RPC server at two levels: RpcEndpoint alone, given request bodies as strings, and the
 * whole HTTP server on a loopback port, reached through RpcClient or, for bytes a client library
 * would not send, a raw socket. The table of bad bodies runs at both levels and must give the same
 * error codes. Answers to single calls and batches are reduced to short strings by Summary, so
 * that whole outcomes can be compared at once. Tests on the Transport fixture each get a fresh
 * SQLite database, and many end by checking that the server still answers a good call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "appserver/http/monitoring.h"
#include "appserver/rpc/rpc_endpoint.h"
#include "appserver/rpc/service.h"
#include "support.h"
#include "tests/support/case_name.h"
#include "tests/support/raw_socket.h"

namespace {

using namespace appserver;
using namespace testing_support;

// 0 stands for an answer that carries a result, so it never equals a code in the tables.
int ErrorCode(const std::string& body) {
    proto::Response response = proto::DecodeResponse(body);
    const auto* error = std::get_if<proto::RpcError>(&response.outcome);
    return error ? error->code : 0;
}

struct BadBody {
    const char* name;
    std::string body;
    int code;
};

// The arrays are nested inside the params list: Nested(2) gives "params":[[[]]]. The text is
// well-formed JSON at every depth, so only a depth limit can refuse it.
std::string Nested(int depth) {
    return R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[)" + std::string(depth, '[') +
           std::string(depth, ']') + "]}";
}

// A complete, well-formed request, so the cases that append to it fail only through what follows.
// It has to stay above the table: globals of one source file are initialised in the order they are
// written.
const std::string kVdLote =
    R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[{"ref":"01"},"L1",)"
    R"({"date":46327.0},{"date":46356.0}]})";

// The codes follow the order in which a request is understood: -32700 when the text does not
// parse, -32600 when it is JSON but no request, -32601 for an unknown method, -32602 for wrong
// parameters. 1e400 counts as unparsable because a double ends near 1.8e308. In InvalidUtf8, C3
// opens a two-byte sequence that 28 cannot continue. Each body should have one fault only, or the
// expected code would depend on which check comes first.
const BadBody kBadBodies[] = {
    {"NotJson", "{\"jsonrpc\": \"2.0\", ", -32700},
    // The body is its whole length: what follows the request is no JSON, a NUL included.
    {"NulAfterRequest", kVdLote + '\0' + R"({"id":2})", -32700},
    {"JunkAfterRequest", kVdLote + " x", -32700},
    {"NumberTooLarge",
     R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[{"ref":"01"},"L1",{"date":1e400},)"
     R"({"date":46356.0}]})",
     -32700},
    {"NegativeNumberTooLarge", R"({"jsonrpc":"2.0","id":-1e999,"method":"VdLote","params":[]})",
     -32700},
    {"InvalidUtf8",
     "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"VdLote\",\"params\":[\"\xC3\x28\"]}", -32700},
    {"NotAnObject", R"("VdLote")", -32600},
    {"NoMethod", R"({"jsonrpc":"2.0","id":1,"params":[]})", -32600},
    {"WrongVersion", R"({"jsonrpc":"1.0","id":1,"method":"VdLote","params":[]})", -32600},
    {"TooDeep", Nested(100), -32600},
    {"UnknownMethod", R"({"jsonrpc":"2.0","id":1,"method":"Apaga","params":[]})", -32601},
    {"ParamsNotAList", R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":{}})", -32602},
    {"ParamOfNoKind", R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[{"x":1}]})", -32602},
};

// The JSON-RPC core alone, with no socket: what HTTP hands it is all it sees.
class RpcCore : public testing::TestWithParam<BadBody> {};

// VdLote is registered, so a body taken for good would raise `calls`. That matters most for
// JunkAfterRequest, where a complete call comes before the junk.
TEST_P(RpcCore, BadRequestsGetTheErrorOfTheirKindAndNothingRuns) {
    RpcEndpoint endpoint("Objeto");
    int calls = 0;
    endpoint.AddMethod("VdLote", [&calls](const std::vector<proto::Value>&) {
        ++calls;
        return proto::Result{std::string("OK"), {}};
    });
    EXPECT_EQ(ErrorCode(endpoint.Handle(GetParam().body)), GetParam().code);
    EXPECT_EQ(calls, 0);
}

INSTANTIATE_TEST_SUITE_P(Bodies, RpcCore, testing::ValuesIn(kBadBodies), lvx::test::CaseName());

// An ordinary exception comes back as -32000 with its text behind a fixed prefix, while a
// MethodError reaches the caller with the code it was thrown with.
TEST(RpcCoreMethods, FailuresOfAMethodAnswerTheServerError) {
    std::vector<std::string> logged;
    RpcEndpoint endpoint("Objeto", [&](const std::string& line) { logged.push_back(line); });
    endpoint.AddMethod("Quebra", [](const std::vector<proto::Value>&) -> proto::Result {
        throw std::runtime_error("disco cheio");
    });
    endpoint.AddMethod("Recusa", [](const std::vector<proto::Value>&) -> proto::Result {
        throw MethodError(-32602, "Invalid params: Recusa recebe (texto).");
    });
    proto::Response broken =
        proto::DecodeResponse(endpoint.Handle(proto::EncodeRequest({7, "Quebra", {}})));
    EXPECT_EQ(broken.id, 7);
    EXPECT_EQ(std::get<proto::RpcError>(broken.outcome),
              (proto::RpcError{-32000, "Erro no servidor de aplicação: disco cheio"}));
    // Compared as a whole list, so the failure must be logged exactly once. The check stands
    // before Recusa is called and says nothing about how a MethodError is logged.
    EXPECT_EQ(logged, (std::vector<std::string>{"Quebra: disco cheio"}));

    proto::Response refused =
        proto::DecodeResponse(endpoint.Handle(proto::EncodeRequest({8, "Recusa", {}})));
    EXPECT_EQ(std::get<proto::RpcError>(refused.outcome).code, -32602);
}

TEST(RpcCoreMethods, ReferencesComeBackByPosition) {
    RpcEndpoint endpoint("Objeto");
    // Positions count from 1: the reference read from params[0] goes back under 1, which becomes
    // the key "1" in JSON.
    endpoint.AddMethod("Eco", [](const std::vector<proto::Value>& params) {
        return proto::Result{std::string("OK"), {{1, std::get<proto::TextRef>(params[0]).text}}};
    });
    std::string body =
        endpoint.Handle(R"({"jsonrpc":"2.0","id":3,"method":"Eco","params":[{"ref":"01"}]})");
    // Compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(nlohmann::json::parse(body)["result"],
              nlohmann::json::parse(R"({"answer":"OK","refs":{"1":"01"}})"));
}

// What an answer body comes to: each response as its id and "ok" or its error code, those of
// a batch in brackets and sorted (their order is free), and nothing for no answer.
std::string Summary(const std::string& answer) {
    if (answer.empty()) {
        return "";
    }
    // DecodeResponse takes text, hence the dump of an element already parsed. EncodeId gives the
    // id as JSON, so a string keeps its quotes and the id "1" cannot pass for the number 1.
    const auto one = [](const nlohmann::json& body) {
        const proto::Response response = proto::DecodeResponse(body.dump());
        const auto* error = std::get_if<proto::RpcError>(&response.outcome);
        return proto::EncodeId(response.id) + " " + (error ? std::to_string(error->code) : "ok");
    };
    const nlohmann::json body = nlohmann::json::parse(answer);
    if (!body.is_array()) {
        return one(body);
    }
    std::vector<std::string> answers;
    for (const nlohmann::json& element : body) {
        answers.push_back(one(element));
    }
    // The order is that of the characters: quotes before digits, digits before letters. Expected
    // answers must be written that way, as in ["b" ok, 1 ok, 3 -32601], with null last.
    std::sort(answers.begin(), answers.end());
    std::string summary;
    for (const std::string& each : answers) {
        summary += (summary.empty() ? "[" : ", ") + each;
    }
    return summary + "]";
}

// A request of `method` with one argument; `id` as JSON, none when empty.
std::string Call(const std::string& id, const std::string& method = "Eco") {
    // An empty `id` leaves the key out, which makes the request a notification. Call("null") does
    // send an id and so expects an answer.
    return R"({"jsonrpc":"2.0",)" + (id.empty() ? "" : R"("id":)" + id + ",") + R"("method":")" +
           method + R"(","params":["x"]})";
}

// Joins the elements without looking at them, so a broken one can be put in on purpose. It needs
// at least one: the opening bracket comes with the first element, and the table therefore spells
// the empty batch as "[]".
std::string Batch(const std::vector<std::string>& elements) {
    std::string batch;
    for (const std::string& element : elements) {
        batch += (batch.empty() ? "[" : ",") + element;
    }
    return batch + "]";
}

// `runs` tells apart what the answer alone cannot: a notification that ran and one that was
// dropped both answer nothing, but count 1 and 0.
struct StandardCase {
    const char* name;
    std::string body;
    std::string answer;  // as Summary gives it
    int runs;            // calls of the method
};

// The method is given twice but the id once, so the refusal can still carry id 7. DuplicateId
// shows the contrast: with two ids there is none to trust, and the answer has null.
const std::string kMethodTwice = R"({"jsonrpc":"2.0","id":7,"method":"Apaga","method":"Eco"})";

// In BatchMixed, Eco runs for 1, for the notification and for "b", which makes 3 runs; Apaga is
// unknown, and the notification adds no answer, so three answers come back. One element that
// breaks the JSON spoils the whole text, so in BatchNotJsonAnywhere not even the good call runs
// and a single error comes back rather than a list. The batch over the call limit holds
// notifications only, yet it is answered, because the refusal concerns the batch and not its
// calls.
const StandardCase kStandardCases[] = {
    {"IntegerId", Call("-9223372036854775808"), "-9223372036854775808 ok", 1},
    {"StringId", Call(R"("pedido-\u0037")"), R"("pedido-7" ok)", 1},
    {"NullId", Call("null"), "null ok", 1},
    {"FractionId", Call("7.5"), "null -32600", 0},
    {"Notification", Call(""), "", 1},
    {"NotificationOfAnUnknownMethod", Call("", "Apaga"), "", 0},
    {"NotificationThatIsNoRequest", R"({"jsonrpc":"2.0","method":1})", "null -32600", 0},
    {"DuplicateKeys", kMethodTwice, "7 -32600", 0},
    {"DuplicateId", R"({"jsonrpc":"2.0","id":1,"id":2,"method":"Eco"})", "null -32600", 0},
    {"BatchMixed", Batch({Call("1"), Call(""), Call(R"("b")"), Call("3", "Apaga")}),
     R"(["b" ok, 1 ok, 3 -32601])", 3},
    {"EmptyBatch", "[]", "null -32600", 0},
    {"NotificationOnlyBatch", Batch({Call(""), Call("", "Apaga"), Call("")}), "", 2},
    {"InvalidElementsInABatch", Batch({"1", "{}", Call("2"), kMethodTwice}),
     "[2 ok, 7 -32600, null -32600, null -32600]", 1},
    {"BatchInsideABatch", Batch({Batch({Call("1")})}), "[null -32600]", 0},
    {"BatchNotJsonAnywhere", Batch({Call("1"), R"({"jsonrpc":)"}), "null -32700", 0},
    {"BatchOverTheCallLimit",
     Batch(std::vector<std::string>(RpcEndpoint::kMaxBatchCalls + 1, Call(""))), "null -32600", 0},
};

class JsonRpcStandard : public testing::TestWithParam<StandardCase> {};

// Eco returns its first argument, which Call always supplies. Answer and run count are checked
// together, since a notification run by mistake would leave the answer unchanged.
TEST_P(JsonRpcStandard, AnswersWhatTheStandardSays) {
    RpcEndpoint endpoint("Objeto");
    int runs = 0;
    endpoint.AddMethod("Eco", [&runs](const std::vector<proto::Value>& params) {
        ++runs;
        return proto::Result{params.at(0), {}};
    });
    EXPECT_EQ(Summary(endpoint.Handle(GetParam().body)), GetParam().answer);
    EXPECT_EQ(runs, GetParam().runs);
}

INSTANTIATE_TEST_SUITE_P(Bodies, JsonRpcStandard, testing::ValuesIn(kStandardCases),
                         lvx::test::CaseName());

// A batch runs apart, whatever its methods, and every call of it counts.
TEST(RpcCoreBatches, RunApartAndEveryCallIsObserved) {
    RpcEndpoint endpoint("Objeto");
    endpoint.AddMethod(
        "Eco",
        [](const std::vector<proto::Value>& params) {
            return proto::Result{params.at(0), {}};
        },
        RpcEndpoint::Duration::Short);
    std::vector<std::pair<std::string, int>> observed;
    endpoint.SetObserver([&observed](const RpcEndpoint::Outcome& outcome) {
        observed.emplace_back(outcome.method, outcome.errorCode);
    });
    // The same Short method reads as Short alone and as Long within a batch. Read runs nothing:
    // the list checked below holds only the four calls given to Handle.
    EXPECT_EQ(endpoint.Read(Call("1")).duration, RpcEndpoint::Duration::Short);
    RpcEndpoint::Incoming batch = endpoint.Read(Batch({Call("1"), Call("2")}));
    EXPECT_EQ(batch.duration, RpcEndpoint::Duration::Long);
    EXPECT_FALSE(batch.refusal);

    endpoint.Handle(Batch({Call("1"), Call(""), Call("3", "Apaga"), "{}"}));
    // One entry per element, in batch order. The notification counts like any call, an unknown
    // method keeps the name it was sent with, and the element that is no request has an empty
    // name.
    EXPECT_EQ(observed, (std::vector<std::pair<std::string, int>>{
                            {"Eco", 0}, {"Eco", 0}, {"Apaga", -32601}, {"", -32600}}));
}

// The deadline is the batch's, not each call's: a call that would start after it does not.
TEST(RpcCoreBatches, CallsShareOneDeadline) {
    RpcEndpoint endpoint("Objeto");
    endpoint.SetBatchDeadline(std::chrono::milliseconds(50));
    int runs = 0;
    endpoint.AddMethod("Eco", [&runs](const std::vector<proto::Value>& params) {
        ++runs;
        // Twice the deadline, so the first call is already past it when it ends. It still counts
        // as ok, because a running call is not cut off; the second is refused with -32000, and the
        // notification is dropped without a run or an answer.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return proto::Result{params.at(0), {}};
    });
    const std::string answer = endpoint.Handle(Batch({Call("1"), Call("2"), Call("")}));
    EXPECT_EQ(Summary(answer), "[1 ok, 2 -32000]");
    EXPECT_EQ(runs, 1);
    EXPECT_NE(answer.find("O conjunto de chamadas passou do prazo de 50 ms"), std::string::npos)
        << answer;
    // A single call has no such deadline.
    EXPECT_EQ(Summary(endpoint.Handle(Call("3"))), "3 ok");
}

// The transport over a real socket: limits, content type and the token.
class Transport : public testing::Test {
protected:
    // ASSERT rather than EXPECT: the next line dereferences the optional, and a fatal failure here
    // also keeps the test body from running. Branch 0001 is the one the tests ask about.
    void SetUp() override {
        std::string reason;
        m_database = TestDatabase::Create(db::Engine::Sqlite, &reason);
        ASSERT_TRUE(m_database) << reason;
        AddBranch(*m_database->Open(), "0001", "Matriz", "01");
    }

    // The server still answers a good call on a new connection.
    static void ExpectStillServing(int port, const std::string& token = {}) {
        RpcClient client(port, token);
        proto::Result result =
            client.Ok("GetFechamentos", {std::string("0001"), proto::Date{Serial(2026, 1, 1)},
                                         proto::Date{Serial(2026, 1, 31)}});
        // With no closings in the database the answer is still a table, so the check needs no data
        // beyond the branch.
        EXPECT_TRUE(std::holds_alternative<proto::Table>(result.answer));
    }

    std::optional<TestDatabase> m_database;
};

// Bytes as they come from the socket, for what no HTTP client library sends.
lvx::test::RawSocket::Answer Exchange(int port, const std::string& request) {
    lvx::test::RawSocket socket(port);
    EXPECT_TRUE(socket.Send(request));
    return socket.ReadAnswer(std::chrono::seconds(3));
}

// Errors of JSON-RPC travel in the body under HTTP status 200; other statuses are left to faults
// of the transport. One client sends all the bodies in turn, so a bad one must not spoil those
// after it.
TEST_F(Transport, BadBodiesAreAnsweredAndTheServerGoesOn) {
    ServerUnderTest server(m_database->Url());
    RpcClient client(server.Port());
    for (const BadBody& bad : kBadBodies) {
        SCOPED_TRACE(bad.name);
        RpcClient::Raw raw = client.Post(bad.body);
        EXPECT_EQ(raw.status, 200);
        EXPECT_EQ(ErrorCode(raw.body), bad.code);
    }
    ExpectStillServing(server.Port());
}

TEST_F(Transport, BodiesOverTheLimitAreRefusedChunkedOrNot) {
    HttpOptions options;
    options.maxBodyBytes = 64 * 1024;
    ServerUnderTest server(m_database->Url(), options);
    const std::string good = proto::EncodeRequest(
        {1,
         "GetFechamentos",
         {std::string("0001"), proto::Date{Serial(2026, 1, 1)}, proto::Date{Serial(2026, 1, 31)}}});
    {
        // Somewhat over the limit: read and thrown away, so the connection goes on.
        RpcClient client(server.Port());
        // Both ways of stating the size are tried against the 64 KiB limit: the first body
        // declares its length, while the chunked one shows its size only as it arrives. The good
        // request then goes out on the same client.
        EXPECT_EQ(client.Post(std::string(100 * 1024, ' ')).status, 413);
        EXPECT_EQ(client.PostChunked(200 * 1024).status, 413);
        EXPECT_EQ(client.Post(good).status, 200);
    }
    {
        // Far over it: cut off, whether or not the client got to read the 413.
        RpcClient client(server.Port());
        int status = client.PostChunked(8 * 1024 * 1024).status;
        // RpcClient reports 0 when the connection breaks, which can happen while the client is
        // still writing. Either outcome is a refusal.
        EXPECT_THAT(status, testing::AnyOf(413, 0));
    }
    {
        // The same with a declared length, so the server can know the size before reading the
        // body.
        RpcClient client(server.Port());
        int status = client.Post(std::string(2 * 1024 * 1024, ' ')).status;
        EXPECT_THAT(status, testing::AnyOf(413, 0));
    }
    {
        RpcClient client(server.Port());
        // The body is tiny, so only the content type can be the cause of the refusal.
        EXPECT_EQ(client.Post("{}", "text/plain").status, 415);
    }
    ExpectStillServing(server.Port());
}

TEST_F(Transport, NotificationsGetNoContentAndABatchOneAnswer) {
    HttpOptions options;
    options.maxBodyBytes = 64 * 1024;
    ServerUnderTest server(m_database->Url(), options);
    RpcClient client(server.Port());
    const auto closing = [](const std::string& id) {
        return R"({"jsonrpc":"2.0",)" + (id.empty() ? "" : R"("id":)" + id + ",") +
               R"("method":"GetFechamentos","params":["0001",{"date":46023.0},{"date":46053.0}]})";
    };
    // A batch over the limit is refused whole, though each of its calls is under it.
    const std::string padded = closing("1") + std::string(2 * 1024, ' ');
    // `padded` is a little over 2 KiB, so it passes alone, but 40 of them make more than 80 KiB
    // and exceed the limit of 64 KiB.
    const struct {
        const char* name;
        std::string body;
        int status;
        std::string answer;  // as Summary gives it
    } cases[] = {
        {"Notification", closing(""), 204, ""},
        // A single call's answer is streamed: its id must still be the one sent.
        {"StringId", closing(R"("fech-7")"), 200, R"("fech-7" ok)"},
        {"NullId", closing("null"), 200, "null ok"},
        {"NotificationOnlyBatch", Batch({closing(""), closing("")}), 204, ""},
        {"BatchMixed", Batch({closing(R"("a")"), closing(""), closing("2"), "1"}), 200,
         R"(["a" ok, 2 ok, null -32600])"},
        {"CallUnderTheBodyLimit", padded, 200, "1 ok"},
        {"BatchOverTheBodyLimit", Batch(std::vector<std::string>(40, padded)), 413, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RpcClient::Raw raw = client.Post(c.body);
        EXPECT_EQ(raw.status, c.status) << raw.body;
        // A 413 is the transport's own answer, and Summary expects a JSON-RPC body or none. A 204
        // has an empty body, which Summary turns into "".
        if (c.status != 413) {
            EXPECT_EQ(Summary(raw.body), c.answer);
        }
    }
    ExpectStillServing(server.Port());
}

TEST_F(Transport, PortInUseIsAnError) {
    ServerUnderTest first(m_database->Url());
    RpcEndpoint endpoint("Objeto");
    HttpOptions options;
    options.port = first.Port();
    HttpServer second(endpoint, options);
    // The clash must show in Bind, before anything is served. ServerUnderTest relies on this to
    // fail in its constructor and not on its thread.
    EXPECT_THROW(second.Bind(), std::runtime_error);
}

TEST_F(Transport, TokenIsRequiredWhenConfigured) {
    HttpOptions options;
    options.token = "s3cr3t-t0ken";
    ServerUnderTest server(m_database->Url(), options);
    EXPECT_EQ(RpcClient(server.Port()).Get(kObjectPath).status, 401);
    // This token has the right length and differs in its last letter only.
    EXPECT_EQ(RpcClient(server.Port(), "s3cr3t-t0kem").Post("{}").status, 401);
    EXPECT_EQ(RpcClient(server.Port(), "s3cr3t-t0ken").Get(kObjectPath).status, 200);
    ExpectStillServing(server.Port(), "s3cr3t-t0ken");
    // The whole header value counts: nothing after the right token lets a request in.
    for (std::string value :
         {std::string("Bearer s3cr3t-t0ken") + '\0' + "x", std::string("Bearer s3cr3t-t0ken x"),
          std::string("Bearer s3cr3t-t0ke")}) {
        SCOPED_TRACE(value);
        std::string request = "GET " + std::string(kObjectPath) +
                              " HTTP/1.1\r\nHost: x\r\nAuthorization: " + value + "\r\n\r\n";
        int status = Exchange(server.Port(), request).status;
        // 400 is accepted as well, because a NUL is not allowed in a header value and the request
        // may be refused before its token is looked at.
        EXPECT_THAT(status, testing::AnyOf(401, 400));
    }
}

TEST_F(Transport, NumberTooLargeIsAParseErrorWithNothingInternalOnTheWire) {
    ServerUnderTest server(m_database->Url());
    lvx::test::RawSocket::Answer answer = Exchange(
        server.Port(),
        lvx::test::PostRequest(kObjectPath, R"({"jsonrpc":"2.0","id":1,"method":"VdLote",)"
                                            R"("params":[{"ref":"01"},"L1",{"date":1e400},1]})"));
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(ErrorCode(answer.body), -32700);
    // nlohmann's messages carry the text json.exception, and EXCEPTION_WHAT is a header httplib
    // can use for what a handler threw. Neither may reach the client.
    EXPECT_EQ(answer.head.find("EXCEPTION"), std::string::npos) << answer.head;
    EXPECT_EQ(answer.body.find("json.exception"), std::string::npos) << answer.body;
}

TEST_F(Transport, HalfClosedClientStillGetsItsAnswer) {
    ServerUnderTest server(m_database->Url());
    lvx::test::RawSocket socket(server.Port());
    socket.Send(lvx::test::PostRequest(
        kObjectPath, proto::EncodeRequest({1,
                                           "GetFechamentos",
                                           {std::string("0001"), proto::Date{Serial(2026, 1, 1)},
                                            proto::Date{Serial(2026, 1, 31)}}})));
    // Closes only the sending side. The server then reads end of input after the request and must
    // not take it for a client that has left.
    socket.ShutdownWrite();
    lvx::test::RawSocket::Answer answer = socket.ReadAnswer(std::chrono::seconds(5));
    EXPECT_EQ(answer.status, 200);
    proto::Response response = proto::DecodeResponse(answer.body);
    EXPECT_TRUE(std::holds_alternative<proto::Result>(response.outcome));
}

// Answered at once, long before any timeout of the server's (the client waits 3 s).
TEST_F(Transport, BrokenRequestsGetTheirStatusAtOnce) {
    // Each request has one fault and goes out on a connection of its own. "zz" is no hexadecimal
    // chunk size, and the 64 KiB header gets 431, the status for header fields that are too large.
    // The DELETE names the path of the served object, so it is the method that is refused and not
    // the path, which would give 404.
    const struct {
        const char* name;
        std::string request;
        int status;
    } cases[] = {
        {"BrokenRequestLine", "NONSENSE\r\n\r\n", 400},
        {"BadVersion", "GET /rpc/x HTTP/7.5\r\n\r\n", 400},
        {"SpaceInTarget", "GET /rpc/a b HTTP/1.1\r\n\r\n", 400},
        {"HeaderWithoutColon", "GET /health HTTP/1.1\r\nHost x\r\n\r\n", 400},
        {"BadChunkSize",
         "POST /rpc/x HTTP/1.1\r\nContent-Type: application/json\r\n"
         "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
         400},
        {"HugeHeader",
         "GET /health HTTP/1.1\r\nX-Filler: " + std::string(64 * 1024, 'a') + "\r\n\r\n", 431},
        {"UnknownPath", "GET /etc/passwd HTTP/1.1\r\n\r\n", 404},
        {"MethodNotAllowed", "DELETE /rpc/Lvx47520.rdmFechaCustMedCtbl HTTP/1.1\r\n\r\n", 405},
    };
    ServerUnderTest server(m_database->Url());
    for (const auto& broken : cases) {
        SCOPED_TRACE(broken.name);
        EXPECT_EQ(Exchange(server.Port(), broken.request).status, broken.status);
    }
    ExpectStillServing(server.Port());
}

TEST_F(Transport, HealthAndMetricsNeedNoTokenAndCountTheCalls) {
    {
        // The block closes this connection before the server starts.
        std::unique_ptr<db::Database> db = m_database->Open();
        AddProduct(*db, "P1", "Parafuso");
        AddMovement(*db, "0001", "P1", "2026-01-05", 'E', "10", "50.00");
        AddMovement(*db, "0001", "P1", "2026-01-20", 'S', "4", "0");
    }
    HttpOptions options;
    options.token = "s3cr3t-t0ken";
    ServerUnderTest server(m_database->Url(), options);
    RpcClient client(server.Port(), "s3cr3t-t0ken");
    // Four calls feed the counters checked below: a batch generated, the same batch again, which
    // is refused, an unknown method and a body that is not JSON.
    EXPECT_TRUE(std::holds_alternative<proto::Result>(
        client
            .Call("GeraLote", {proto::TextRef{"01"}, std::string("0001"),
                               proto::Date{Serial(2026, 1, 15)}, std::string("L1")})
            .outcome));
    // The answers of these three are not looked at here; what became of them is read from the
    // metrics.
    client.Call("GeraLote", {proto::TextRef{"01"}, std::string("0001"),
                             proto::Date{Serial(2026, 1, 15)}, std::string("L1")});
    client.Call("Apaga<script>", {});
    client.Post("{");

    RpcClient anonymous(server.Port());
    RpcClient::Raw health = anonymous.Get("/health");
    EXPECT_EQ(health.status, 200);
    RpcClient::Raw metrics = anonymous.Get("/metrics");
    ASSERT_EQ(metrics.status, 200);
    // Each line ends in a newline so that the number must match in full: without it, 1 would also
    // match 10. The duration count of 4 covers every call, failed ones included, and the GETs for
    // health and metrics add nothing. The refused GeraLote leaves the generated batches at 1, and
    // the action that never happened is still listed with 0.
    for (const char* line : {
             "lvx_rpc_calls_total{method=\"GeraLote\",outcome=\"ok\"} 1\n",
             "lvx_rpc_calls_total{method=\"GeraLote\",outcome=\"refused\"} 1\n",
             "lvx_rpc_calls_total{method=\"(unknown)\",outcome=\"error\"} 1\n",
             "lvx_rpc_calls_total{method=\"(invalid)\",outcome=\"error\"} 1\n",
             "lvx_batches_total{action=\"generated\"} 1\n",
             "lvx_batches_total{action=\"cancelled\"} 0\n",
             "lvx_rpc_call_duration_seconds_count 4\n",
             "lvx_db_pool_in_use 0\n",
             "# TYPE lvx_rpc_call_duration_seconds histogram\n",
         }) {
        EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
    }
    // What a client sends never becomes a label; every series line is name, labels, number.
    EXPECT_EQ(metrics.body.find("script"), std::string::npos);
    std::istringstream lines(metrics.body);
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("#")) {
            EXPECT_TRUE(line.starts_with("lvx_")) << line;
            // The number follows the last space, so a space inside a label value would do no harm.
            // stod throws when there is no number to read.
            EXPECT_NO_THROW(std::stod(line.substr(line.rfind(' ') + 1))) << line;
        }
    }
}

TEST_F(Transport, HealthIsUnavailableWhileTheDatabaseIsAndSaysNoMore) {
    TempDir dir;
    // The directory `gone` is never created. SQLite can create a missing file but not its
    // directory, so opening fails every time.
    const std::string missing = (dir.Path() / "gone" / "company.db").string();
    const db::ConnectionPool::Factory open = [missing] { return db::Open("sqlite:" + missing); };
    db::ConnectionPool pool(open);
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    HttpOptions options;
    options.port = 0;
    HttpServer server(endpoint, options);
    // The server has to come up although no connection can be opened: the failure belongs in the
    // answer to /health, not in the set-up.
    MonitorClosingServer(server, endpoint, pool, open);
    int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    RpcClient::Raw health = RpcClient(port).Get("/health");
    // Stop makes Serve return, and the thread must be joined before it goes out of scope. `health`
    // is a copy, so it can be checked afterwards.
    server.Stop();
    serving.join();
    EXPECT_EQ(health.status, 503);
    // The path contains `gone`, so finding the word would mean that the database error had leaked
    // to a caller without a token.
    EXPECT_EQ(health.body.find("gone"), std::string::npos) << health.body;
}

// An answer written as it is sent: in chunks over HTTP/1.1, whole over HTTP/1.0, the same
// bytes either way; a producer that fails midway leaves the body unfinished and the
// connection closed, so the client cannot take half an answer for a whole one.
class PiecesBody final : public BodyProducer {
public:
    // `pieces` must be at least 1, since Next produces a piece before it counts down.
    PiecesBody(int pieces, bool fails) : m_left(pieces), m_fails(fails) {}
    bool Next(std::string& out) override {
        // Fails at the last piece: of 4, three have gone out by then, so the answer has begun and
        // can no longer become an error.
        if (m_fails && m_left == 1) {
            throw std::runtime_error("sem memória");
        }
        // The letter changes with each piece: 4 pieces come as e, d, c, b, so one lost, repeated
        // or out of place shows in the comparison.
        out.append(256 * 1024, static_cast<char>('a' + m_left % 26));
        // False comes together with the last piece, not from a further empty call.
        return --m_left > 0;
    }

private:
    int m_left;
    bool m_fails;
};

TEST(StreamedAnswers, ComeInChunksOrWholeAndNeverCutShortUnnoticed) {
    RpcEndpoint endpoint("Objeto");
    // Every call makes a new PiecesBody, because a producer is used up once it has run.
    endpoint.AddEncodedMethod("Pedacos", [](const proto::Id&, const std::vector<proto::Value>& p) {
        return RpcEndpoint::Encoded{
            {"[", std::make_unique<PiecesBody>(4, std::get<std::string>(p[0]) == "falha")},
            proto::Result{}};
    });
    HttpOptions options;
    options.port = 0;
    HttpServer server(endpoint, options);
    const int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    // Handle returns the whole answer as one string, which gives the bytes that the streamed
    // answers must match.
    const std::string expected =
        endpoint.Handle(proto::EncodeRequest({1, "Pedacos", {std::string("ok")}}));
    // One byte for the opening "[" and 4 pieces of 262144 make 1048577, the Content-Length
    // expected over HTTP/1.0.
    ASSERT_EQ(expected.size(), 1 + 4 * 256 * 1024);
    const struct {
        const char* name;
        const char* version;
        const char* mode;
        const char* framing;  // in the head of a complete answer
    } cases[] = {
        {"Http11", "HTTP/1.1", "ok", "Transfer-Encoding: chunked"},
        {"Http10", "HTTP/1.0", "ok", "Content-Length: 1048577"},
        {"FailsMidway", "HTTP/1.1", "falha", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string request = lvx::test::PostRequest(
            "/rpc/Objeto", proto::EncodeRequest({1, "Pedacos", {std::string(c.mode)}}));
        // The first match is the request line. Both version texts are 8 characters long.
        request.replace(request.find("HTTP/1.1"), 8, c.version);
        lvx::test::RawSocket socket(port);
        socket.Send(request);
        lvx::test::RawSocket::Answer answer = socket.ReadAnswer(std::chrono::seconds(5));
        if (c.framing) {
            EXPECT_EQ(answer.status, 200);
            EXPECT_NE(answer.head.find(c.framing), std::string::npos) << answer.head;
            // Compared inside EXPECT_TRUE so that a mismatch prints the size and not two texts of
            // a megabyte each.
            EXPECT_TRUE(answer.body == expected) << answer.body.size() << " bytes";
        } else {
            // The closing chunk never comes, so the reader has no complete answer to report and
            // gives status 0. The closed connection tells the client that the body was cut short.
            EXPECT_EQ(answer.status, 0);
            EXPECT_TRUE(answer.closed);
        }
    }
    server.Stop();
    serving.join();
}

}  // namespace
