/*
 * Runs net::RemoteObject against a server object that lives in the same process. The fixture's
 * transport decodes each call into `requests` and returns what `answer` makes of it, while the
 * opening gets whatever `opening` holds at that moment. A test therefore sets those two members
 * first, then uses Open() and CallError(), and checks the message text, the by-reference string
 * and the open state. The table at the end feeds one failing reply per row through that same path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/net/memory_transport.h"
#include "framework/net/remote_object.h"
#include "protocol/rpc.h"
#include "tests/support/case_name.h"

namespace {

const char kObject[] = "Lvx47520.rdmFechaCustMedCtbl";
const char kAccessFix[] = "Corrija o token.";

// The client numbers its calls.
std::int64_t IdOf(const proto::Request& call) {
    // The request must carry an integer id: the dereference relies on an id being there, and
    // std::get throws std::bad_variant_access when it is text.
    return std::get<std::int64_t>(call.id->form());
}

// The default refs answer the one by-reference argument that CallError passes, at position 1. "02"
// differs from the fixture's initial "01", so a write-back shows.
std::string Ok(std::int64_t id, std::map<int, std::string> refs = {{1, "02"}}) {
    return proto::EncodeResult(id, {proto::Value{std::string("OK")}, std::move(refs)});
}

// The RPC core over an in-memory server object: the envelope rules without any socket.
class RpcClientTest : public testing::Test {
protected:
    RpcClientTest()
        : rpc([this](const net::Endpoint&) {
              // Both lambdas read `opening` and `answer` through `this` when they run, so a test
              // may replace either one after the fixture is built.
              return std::make_unique<net::MemoryTransport>(
                  [this] { return opening; },
                  [this](const std::string& body) {
                      requests.push_back(proto::DecodeRequest(body));
                      return answer(requests.back());
                  });
          }) {}

    void Open() {
        rpc.Open([] {
            net::Endpoint endpoint;
            endpoint.serverName = kObject;
            endpoint.accessFix = kAccessFix;
            return endpoint;
        });
    }

    // VdLote with the company code by reference; the message of the failure, if any.
    std::string CallError() {
        // ByRef ties argument 1 to the fixture's own string, which a successful call overwrites;
        // the other two go by value.
        std::vector<net::Arg> args{net::ByRef(cdEmpresa), std::string("L1"), proto::Date{46327}};
        try {
            rpc.Call("VdLote", args);
        } catch (const net::AppServerError& e) {
            return e.what();
        }
        return {};
    }

    net::Reply opening{200, proto::EncodeObjectInfo({kObject, {"VdLote"}})};
    std::function<net::Reply(const proto::Request&)> answer = [](const proto::Request& call) {
        return net::Reply{200, Ok(IdOf(call))};
    };
    std::vector<proto::Request> requests;
    std::string cdEmpresa = "01";
    // Declared last, so it is destroyed before the members that its transport's lambdas refer to.
    net::RemoteObject rpc;
};

TEST_F(RpcClientTest, NumbersTheCallsAndWritesTheByReferenceTextsBack) {
    Open();
    EXPECT_EQ(CallError(), "");
    EXPECT_EQ(cdEmpresa, "02");
    EXPECT_EQ(CallError(), "");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(IdOf(requests[0]) + 1, IdOf(requests[1]));
    EXPECT_EQ(requests[1].method, "VdLote");
    EXPECT_EQ(
        requests[1].params,
        (std::vector<proto::Value>{proto::TextRef{"02"}, std::string("L1"), proto::Date{46327}}));
}

TEST_F(RpcClientTest, AFailedOpeningKeepsItsReasonForTheCallsUntilClosed) {
    opening = {404, proto::EncodeErrorBody("Objeto não registrado.")};
    EXPECT_THROW(Open(), net::AppServerError);
    EXPECT_FALSE(rpc.IsOpen());
    // The text joins the fixed sentence, the reason from the failed opening and the advice to
    // reopen the screen; after Close() only the fixed sentence is left.
    EXPECT_EQ(CallError(),
              "Conexão com o servidor de aplicação não está aberta. Objeto não "
              "registrado. Feche a tela e abra-a novamente para conectar de novo.");
    rpc.Close();
    EXPECT_EQ(CallError(), "Conexão com o servidor de aplicação não está aberta.");
    // Neither call reached the transport: a closed client fails before it sends.
    EXPECT_TRUE(requests.empty());
}

TEST_F(RpcClientTest, AnOpeningCutShortByAnyErrorLeavesTheClientClosed) {
    // 1e400 is beyond the range of a double, so the body fails as a whole although its object name
    // is right.
    opening.body = R"({"object": "Lvx47520.rdmFechaCustMedCtbl", "methods": [], "n": 1e400})";
    EXPECT_THROW(Open(), net::AppServerError);
    EXPECT_FALSE(rpc.IsOpen());
    // An exception from the endpoint callback passes out with its own type, unlike the bad body
    // above, and still leaves the client closed.
    EXPECT_THROW(rpc.Open([]() -> net::Endpoint { throw std::bad_alloc(); }), std::bad_alloc);
    EXPECT_FALSE(rpc.IsOpen());
}

// What the server object answers to a call, and the message the user reads.
struct EnvelopeCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture; they take the id to
    // echo from `call`.
    net::Reply (*reply)(const proto::Request& call);
    const char* message;
};

class Envelope : public RpcClientTest, public testing::WithParamInterface<EnvelopeCase> {};

TEST_P(Envelope, AnswersThatBreakTheRulesFailAndLeaveTheByReferenceText) {
    Open();
    answer = GetParam().reply;
    EXPECT_EQ(CallError(), GetParam().message);
    // Several of the replies carry "02" for argument 1 and still fail, so the text may be written
    // back only after the entire reply has been accepted.
    EXPECT_EQ(cdEmpresa, "01");
    EXPECT_TRUE(rpc.IsOpen());
}

// Echoes the id of the call, so that the failure is the error itself and not a mismatched answer.
// The status is 200 by default because the error travels in the body.
net::Reply RpcError(const proto::Request& call, int code, const std::string& message,
                    int status = 200) {
    return {status, proto::EncodeError(*call.id, {code, message})};
}

INSTANTIATE_TEST_SUITE_P(
    Answers, Envelope,
    testing::Values(
        EnvelopeCase{"ServerMethodFailed",
                     [](const proto::Request& call) {
                         return RpcError(call, proto::rpc_code::ServerError,
                                         "Lote L1 em uso por outro usuário.");
                     },
                     "Lote L1 em uso por outro usuário."},
        EnvelopeCase{"MethodNotFound",
                     [](const proto::Request& call) {
                         return RpcError(call, proto::rpc_code::MethodNotFound,
                                         "Método VdLote não existe.");
                     },
                     "Método VdLote não existe."},
        EnvelopeCase{"RpcErrorWithAnErrorStatus",
                     [](const proto::Request& call) {
                         // Even with status 500 the message of the RPC error is shown, not the
                         // generic HTTP text.
                         return RpcError(call, proto::rpc_code::InternalError,
                                         "Erro interno no servidor.", 500);
                     },
                     "Erro interno no servidor."},
        EnvelopeCase{"ErrorBodyWithAnErrorStatus",
                     [](const proto::Request&) {
                         return net::Reply{503, proto::EncodeErrorBody("Em manutenção.")};
                     },
                     "Em manutenção."},
        EnvelopeCase{"ErrorStatusWithoutText",
                     [](const proto::Request&) {
                         return net::Reply{502, ""};
                     },
                     "O servidor de aplicação respondeu com o erro HTTP 502."},
        EnvelopeCase{"RefusedWithoutText",
                     [](const proto::Request&) {
                         // The body is no JSON error, so the client's own text is used. A 401 also
                         // gets the endpoint's accessFix on a line below, here and in the next
                         // row.
                         return net::Reply{401, "<html>"};
                     },
                     "O servidor de aplicação recusou o acesso: token ausente ou inválido.\n"
                     "Corrija o token."},
        EnvelopeCase{"RefusedWithItsText",
                     [](const proto::Request&) {
                         return net::Reply{401, proto::EncodeErrorBody("Acesso negado.")};
                     },
                     "Acesso negado.\nCorrija o token."},
        EnvelopeCase{"NoJson",
                     [](const proto::Request&) {
                         return net::Reply{200, "\x01garbage{"};
                     },
                     "Resposta inválida do servidor de aplicação: resposta: o corpo não é JSON "
                     "válido."},
        EnvelopeCase{"NumberTooLarge",
                     [](const proto::Request& call) {
                         // Written by hand, since EncodeValue refuses an infinite number; -1e999
                         // does not fit in a double.
                         return net::Reply{200, R"({"jsonrpc": "2.0", "id": )" +
                                                    std::to_string(IdOf(call)) +
                                                    R"(, "result": {"answer": -1e999}})"};
                     },
                     "Resposta inválida do servidor de aplicação: resposta: número fora do "
                     "intervalo representável."},
        EnvelopeCase{"AnswerToAnotherRequest",
                     [](const proto::Request& call) {
                         return net::Reply{200, Ok(IdOf(call) + 1)};
                     },
                     "Resposta inválida do servidor de aplicação: a resposta não corresponde ao "
                     "pedido."},
        EnvelopeCase{"ByReferenceTextMissing",
                     [](const proto::Request& call) {
                         return net::Reply{200, Ok(IdOf(call), {})};
                     },
                     "Resposta inválida do servidor de aplicação: falta o texto por referência "
                     "do argumento 1."},
        EnvelopeCase{"ByReferenceTextForAValue",
                     [](const proto::Request& call) {
                         // Argument 2 is "L1", passed by value. A text for it fails the reply
                         // although the one for argument 1 is right.
                         return net::Reply{200, Ok(IdOf(call), {{1, "02"}, {2, "L9"}})};
                     },
                     "Resposta inválida do servidor de aplicação: texto por referência para um "
                     "argumento que não é por referência."},
        EnvelopeCase{"TableRowTooShort",
                     [](const proto::Request& call) {
                         // One column and one row without cells give "0 células para 1 colunas".
                         // The refs are in order, yet cdEmpresa must stay "01".
                         return net::Reply{
                             200, R"({"jsonrpc": "2.0", "id": )" + std::to_string(IdOf(call)) +
                                      R"(, "result": {"answer": {"table": {"columns": [{"name":
                                      "CDLOTE", "type": "string"}], "rows": [[]]}},
                                      "refs": {"1": "02"}}})"};
                     },
                     "Resposta inválida do servidor de aplicação: tabela, linha 1: 0 células "
                     "para 1 colunas."}),
    lvx::test::CaseName());

}  // namespace
