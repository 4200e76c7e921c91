#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "appserver/rpc_endpoint.h"
#include "support.h"
#include "tests/support/case_name.h"

namespace {

using namespace appserver;
using namespace testing_support;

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

std::string Nested(int depth) {
    return R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[)" + std::string(depth, '[') +
           std::string(depth, ']') + "]}";
}

const BadBody kBadBodies[] = {
    {"NotJson", "{\"jsonrpc\": \"2.0\", ", -32700},
    {"InvalidUtf8",
     "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"VdLote\",\"params\":[\"\xC3\x28\"]}", -32700},
    {"NotAnObject", "[1, 2]", -32600},
    {"NoMethod", R"({"jsonrpc":"2.0","id":1,"params":[]})", -32600},
    {"WrongVersion", R"({"jsonrpc":"1.0","id":1,"method":"VdLote","params":[]})", -32600},
    {"TooDeep", Nested(100), -32600},
    {"UnknownMethod", R"({"jsonrpc":"2.0","id":1,"method":"Apaga","params":[]})", -32601},
    {"ParamsNotAList", R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":{}})", -32602},
    {"ParamOfNoKind", R"({"jsonrpc":"2.0","id":1,"method":"VdLote","params":[{"x":1}]})", -32602},
};

// The JSON-RPC core alone, with no socket: what HTTP hands it is all it sees.
class RpcCore : public testing::TestWithParam<BadBody> {};

TEST_P(RpcCore, BadRequestsGetTheErrorOfTheirKind) {
    RpcEndpoint endpoint("Objeto");
    endpoint.AddMethod("VdLote", [](const std::vector<proto::Value>&) {
        return proto::Result{std::string("OK"), {}};
    });
    EXPECT_EQ(ErrorCode(endpoint.Handle(GetParam().body)), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(Bodies, RpcCore, testing::ValuesIn(kBadBodies), lvx::test::CaseName());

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
    EXPECT_EQ(logged, (std::vector<std::string>{"Quebra: disco cheio"}));

    proto::Response refused =
        proto::DecodeResponse(endpoint.Handle(proto::EncodeRequest({8, "Recusa", {}})));
    EXPECT_EQ(std::get<proto::RpcError>(refused.outcome).code, -32602);
}

TEST(RpcCoreMethods, ReferencesComeBackByPosition) {
    RpcEndpoint endpoint("Objeto");
    endpoint.AddMethod("Eco", [](const std::vector<proto::Value>& params) {
        return proto::Result{std::string("OK"), {{1, std::get<proto::TextRef>(params[0]).text}}};
    });
    std::string body =
        endpoint.Handle(R"({"jsonrpc":"2.0","id":3,"method":"Eco","params":[{"ref":"01"}]})");
    EXPECT_EQ(nlohmann::json::parse(body)["result"],
              nlohmann::json::parse(R"({"answer":"OK","refs":{"1":"01"}})"));
}

// The transport over a real socket: limits, content type and the token.
class Transport : public testing::Test {
protected:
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
        EXPECT_TRUE(std::holds_alternative<proto::Table>(result.answer));
    }

    std::optional<TestDatabase> m_database;
};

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
        EXPECT_EQ(client.Post(std::string(100 * 1024, ' ')).status, 413);
        EXPECT_EQ(client.PostChunked(200 * 1024).status, 413);
        EXPECT_EQ(client.Post(good).status, 200);
    }
    {
        // Far over it: cut off, whether or not the client got to read the 413.
        RpcClient client(server.Port());
        int status = client.PostChunked(8 * 1024 * 1024).status;
        EXPECT_THAT(status, testing::AnyOf(413, 0));
    }
    {
        RpcClient client(server.Port());
        int status = client.Post(std::string(2 * 1024 * 1024, ' ')).status;
        EXPECT_THAT(status, testing::AnyOf(413, 0));
    }
    {
        RpcClient client(server.Port());
        EXPECT_EQ(client.Post("{}", "text/plain").status, 415);
    }
    ExpectStillServing(server.Port());
}

TEST_F(Transport, PortInUseIsAnError) {
    ServerUnderTest first(m_database->Url());
    RpcEndpoint endpoint("Objeto");
    HttpOptions options;
    options.port = first.Port();
    HttpServer second(endpoint, options);
    EXPECT_THROW(second.Bind(), std::runtime_error);
}

TEST_F(Transport, TokenIsRequiredWhenConfigured) {
    HttpOptions options;
    options.token = "s3cr3t-t0ken";
    ServerUnderTest server(m_database->Url(), options);
    EXPECT_EQ(RpcClient(server.Port()).Get(kObjectPath).status, 401);
    EXPECT_EQ(RpcClient(server.Port(), "s3cr3t-t0kem").Post("{}").status, 401);
    EXPECT_EQ(RpcClient(server.Port(), "s3cr3t-t0ken").Get(kObjectPath).status, 200);
    ExpectStillServing(server.Port(), "s3cr3t-t0ken");
}

}  // namespace
