/*
 * Opens, uses and closes a TNetConnection against a fake HTTP server, and checks what reaches the
 * server and which Portuguese text comes back when something fails. The fixture's BeforeConnect
 * handler supplies host and port during an opening, remote calls then post over that connection,
 * and failures surface as net::AppServerError. Two parameterised suites, one for openings and one
 * for calls, pair a cause with the expected text. The last tests cover the overall timeout and
 * answers that are large or over the size limit. Settings live in the shared current
 * configuration, so a test changes them before it opens.
 */
#include <gtest/gtest.h>

#include "net_fixture.h"
#include "remote/remote_calls.h"

namespace {

using proto::Date;

const std::string kNotOpen = "Conexão com o servidor de aplicação não está aberta.";
// Expected after the reason for a failed opening, unless that reason already tells the user what
// to put right.
const std::string kReopen = "Feche a tela e abra-a novamente para conectar de novo.";

// Gives the text of the error that a VdLote call raises. A call that succeeds is recorded as a
// test failure and gives an empty text, so a caller comparing with a real message fails too. The
// company code is the caller's own variable, which lets the caller check afterwards that the
// failed call left it alone.
std::string CallError(TNetConnection& net, std::string& cdEmpresa) {
    try {
        // The day numbers stand for 1 and 30 November 2026.
        remote::VdLote(net, cdEmpresa, "L1", Date{46327}, Date{46356});
    } catch (const net::AppServerError& e) {
        return e.what();
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

TEST_F(NetTest, BeforeConnectRunsBeforeEveryOpeningAndItsAddressIsUsed) {
    // A local, so it is destroyed before the fixture's connection; hence the explicit close at the
    // end of the test.
    FakeAppServer other;
    int runs = 0;
    connection.SetServerName(FakeAppServer::kObjectName);
    // The handler holds `runs` and `other` by reference, so no opening may happen once the test
    // body has ended.
    connection.BeforeConnect.Bind("PointAtEither", [&](ui::Component& sender) {
        EXPECT_EQ(&sender, &connection);
        ++runs;
        connection.SetHost("127.0.0.1");
        // The first opening goes to the fixture's server and the second to `other`. One request on
        // each then proves that the address is taken afresh from the handler and not kept from the
        // opening before.
        connection.SetPort(runs == 1 ? server.Port() : other.Port());
    });

    connection.SetConnected(true);
    EXPECT_TRUE(connection.Connected());
    connection.SetConnected(true);  // already open: no second opening
    EXPECT_EQ(runs, 1);
    connection.SetConnected(false);
    EXPECT_FALSE(connection.Connected());
    connection.SetConnected(true);

    EXPECT_EQ(runs, 2);
    // The sizes are asserted, not just expected, because the lines below index the first request.
    ASSERT_EQ(server.Requests().size(), 1u);
    ASSERT_EQ(other.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].method, "GET");
    EXPECT_EQ(other.Requests()[0].path, "/rpc/Lvx47520.rdmFechaCustMedCtbl");
    connection.SetConnected(false);  // before the second server stops
}

// An opening is itself a request, a GET, so two calls make three requests but only two entries in
// Calls(). The same client port on all three shows that they shared one TCP socket.
TEST_F(NetTest, CallsGoOverTheOpeningsKeptAliveSocket) {
    Open();
    std::string cdEmpresa = "01";
    remote::VdLote(connection, cdEmpresa, "L1", Date{46327}, Date{46356});
    remote::GetFechamentos(connection, "0001", Date{46327}, Date{46356});

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].method, "POST");
    EXPECT_EQ(seen[1].path, "/rpc/Lvx47520.rdmFechaCustMedCtbl");
    EXPECT_EQ(seen[1].remotePort, seen[0].remotePort);
    EXPECT_EQ(seen[2].remotePort, seen[0].remotePort);
    // The ids must be integers, since std::get throws on any other kind, and the second call's id
    // is one above the first's.
    EXPECT_EQ(std::get<std::int64_t>(server.Calls()[0].id->form()) + 1,
              std::get<std::int64_t>(server.Calls()[1].id->form()));
}

// A connection that was not opened yet and one that was closed again give the same bare message,
// with no reason attached. Neither call gets as far as the server: its list of calls stays empty
// although the opening in between did reach it.
TEST_F(NetTest, ACallOnAConnectionThatIsNotOpenFails) {
    std::string cdEmpresa = "01";
    EXPECT_EQ(CallError(connection, cdEmpresa), kNotOpen);
    Open();
    connection.SetConnected(false);
    EXPECT_EQ(CallError(connection, cdEmpresa), kNotOpen);
    EXPECT_EQ(cdEmpresa, "01");
    EXPECT_TRUE(server.Calls().empty());
}

TEST_F(NetTest, TheTokenIsSentWithEveryRequestWhenConfigured) {
    server.RequireToken("s3cret-token");
    // The file ends in a newline but the header expected below does not: the line end must be
    // stripped from the token.
    Configure(5000, WriteTokenFile("s3cret-token\n"));
    Open();
    remote::GetFechamentos(connection, "0001", Date{46327}, Date{46356});

    const auto seen = server.Requests();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].authorization, "Bearer s3cret-token");
    EXPECT_EQ(seen[1].authorization, "Bearer s3cret-token");
}

TEST_F(NetTest, NoTokenIsSentWithoutATokenFile) {
    Open();
    EXPECT_EQ(server.Requests().at(0).authorization, "");
}

// How an opening fails: each row prepares the server or the configuration, and gives a
// piece of the message the user sees and, for a token the user must put right, a piece of
// what to fix, said below it in place of the reopening.
class OpeningFailure;

struct OpeningCase {
    const char* name;
    // A plain function pointer, so the rows' lambdas can capture nothing and work only through the
    // test object they are given.
    void (*prepare)(OpeningFailure& test);
    const char* message;
    // Null means the message offers no remedy of its own, and the advice to reopen the screen is
    // expected instead.
    const char* fix = nullptr;
};

// The path here and in the next constant is the fixture's kConfigFile; the three must change
// together.
const char kNoToken[] =
    "Nenhum token foi enviado. Indique o arquivo com o token do servidor em "
    "appserver.token_file, no arquivo de configuração /srv/lvx/client.ini, e reinicie o programa.";
// The trailing space is part of the match: it requires a further sentence after the file is named.
const char kTokenFileNamed[] =
    "O arquivo é o indicado em appserver.token_file, no arquivo de configuração "
    "/srv/lvx/client.ini. ";

// Opens the fixture's protected members to the rows' lambdas, which are not members of the test
// class.
class OpeningFailure : public NetTest, public testing::WithParamInterface<OpeningCase> {
public:
    FakeAppServer& Server() { return server; }
    // Lasts into the opening because the fixture's handler sets only host and port, not the object
    // name.
    void AskFor(const std::string& object) { connection.SetServerName(object); }
    void AimAt(int port) { PointAt(connection, port); }
    void UseTokenFile(const std::string& content) { Configure(5000, WriteTokenFile(content)); }
    void UseConfig(int timeoutMs, std::string tokenFile) {
        Configure(timeoutMs, std::move(tokenFile));
    }
};

// Each row fails twice, first with exceptions on and then with them off. With them off the opening
// stays silent and the connection keeps the reason, which the next calls report after kNotOpen.
// For UnknownObject that is kNotOpen, the text about the unregistered object, then kReopen, joined
// by single spaces.
TEST_P(OpeningFailure, RaisesWhenAskedToAndOtherwiseTellsTheNextCalls) {
    PointAt(connection, server.Port());
    // Runs after PointAt, so that a row can replace the object name or the port set there.
    GetParam().prepare(*this);

    connection.SetThrowException(true);
    std::string raised;
    try {
        connection.SetConnected(true);
    } catch (const net::AppServerError& e) {
        raised = e.what();
    }
    EXPECT_NE(raised.find(GetParam().message), std::string::npos) << raised;
    const std::string wayOut = GetParam().fix != nullptr ? "" : " " + kReopen;
    if (GetParam().fix != nullptr) {
        const auto fix = raised.find(GetParam().fix);
        EXPECT_NE(fix, std::string::npos) << raised;
        // The remedy must stand below the first line break. Without a break, find gives npos, the
        // largest value, and the check fails as it should.
        EXPECT_LT(raised.find('\n'), fix) << raised;
    }
    EXPECT_FALSE(connection.Connected());

    connection.SetThrowException(false);
    EXPECT_NO_THROW(connection.SetConnected(true));
    EXPECT_FALSE(connection.Connected());
    std::string cdEmpresa = "01";
    EXPECT_EQ(CallError(connection, cdEmpresa), kNotOpen + " " + raised + wayOut);
    // Repeated to show that reporting the reason does not use it up.
    EXPECT_EQ(CallError(connection, cdEmpresa), kNotOpen + " " + raised + wayOut);
    EXPECT_EQ(cdEmpresa, "01");

    // Closing drops the kept reason, leaving the bare message.
    connection.SetConnected(false);
    EXPECT_EQ(CallError(connection, cdEmpresa), kNotOpen);
    EXPECT_TRUE(server.Calls().empty());
}

// Sends a status without a body, so the message has to come from the client; the row expects other
// words than the rows where RequireToken refuses.
void Answer401(httplib::Response& response) {
    response.status = 401;
}
void Answer503(httplib::Response& response) {
    response.status = 503;
}
void AnswerHello(httplib::Response& response) {
    response.set_content("hello", "text/plain");
}
// 1e400 is well-formed JSON but beyond the largest double, about 1.8e308, so it needs a message
// other than the one for a body that is not JSON.
void AnswerNumberTooLarge(httplib::Response& response) {
    response.set_content(R"({"object": "Lvx47520.rdmFechaCustMedCtbl", "methods": [1e400]})",
                         "application/json");
}
// A well-formed answer, but for a different object than the one the connection asked for.
void AnswerAnotherObject(httplib::Response& response) {
    response.set_content(proto::EncodeObjectInfo({"Lvx47520.rdmOutro", {}}), "application/json");
}

// The token rows differ in their remedy: configure a file when no token was sent, rewrite the file
// when the token was refused, correct it when it cannot be used. A file of only a blank and a
// newline counts as empty. A token with a line break inside is refused, since a break would end
// the Authorization header and begin another one.
INSTANTIATE_TEST_SUITE_P(
    Openings, OpeningFailure,
    testing::Values(
        OpeningCase{"UnknownObject", [](OpeningFailure& test) { test.AskFor("Lvx47520.rdmOutro"); },
                    "Objeto Lvx47520.rdmOutro não registrado no servidor de aplicação."},
        OpeningCase{"TokenRequiredButNotConfigured",
                    [](OpeningFailure& test) { test.Server().RequireToken("s3cret"); },
                    "Acesso não autorizado ao servidor de aplicação.", kNoToken},
        OpeningCase{"WrongToken",
                    [](OpeningFailure& test) {
                        test.Server().RequireToken("s3cret");
                        // A token is sent this time but does not match, so the remedy names the
                        // file to rewrite instead of asking for one to be configured.
                        test.UseTokenFile("wrong-token-4711");
                    },
                    "Acesso não autorizado ao servidor de aplicação.",
                    "indicado em appserver.token_file, no arquivo de configuração "
                    "/srv/lvx/client.ini. Grave nele o token do servidor e depois feche a tela e "
                    "abra-a novamente."},
        OpeningCase{"UnauthorizedWithoutText",
                    [](OpeningFailure& test) { test.Server().OnOpen(Answer401); },
                    "O servidor de aplicação recusou o acesso: token ausente ou inválido.",
                    kNoToken},
        OpeningCase{"TokenFileMissing",
                    [](OpeningFailure& test) { test.UseConfig(5000, "/nonexistent/lvx/token"); },
                    "Não foi possível ler o arquivo do token do servidor de aplicação: "
                    "/nonexistent/lvx/token.",
                    kTokenFileNamed},
        OpeningCase{"TokenFileEmpty", [](OpeningFailure& test) { test.UseTokenFile(" \n"); },
                    "O arquivo do token do servidor de aplicação está vazio",
                    "Grave nele só o token do servidor, sem espaços"},
        OpeningCase{"TokenOnTwoLines",
                    [](OpeningFailure& test) { test.UseTokenFile("abc\r\nX-Injected: 1"); },
                    "contém caracteres inválidos", kTokenFileNamed},
        OpeningCase{"NoTimeout", [](OpeningFailure& test) { test.UseConfig(0, ""); },
                    "Tempo limite inválido para o servidor de aplicação: 0 ms."},
        OpeningCase{"NothingListens", [](OpeningFailure& test) { test.AimAt(ClosedPort()); },
                    "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:"},
        OpeningCase{
            "GarbageBody", [](OpeningFailure& test) { test.Server().OnOpen(AnswerHello); },
            "Resposta inválida do servidor de aplicação: abertura: o corpo não é JSON válido."},
        OpeningCase{"NumberTooLarge",
                    [](OpeningFailure& test) { test.Server().OnOpen(AnswerNumberTooLarge); },
                    "Resposta inválida do servidor de aplicação: abertura: número fora do "
                    "intervalo representável."},
        OpeningCase{"AnotherObjectAnswers",
                    [](OpeningFailure& test) { test.Server().OnOpen(AnswerAnotherObject); },
                    "Resposta inválida do servidor de aplicação: objeto Lvx47520.rdmOutro"},
        OpeningCase{"ServerFailsWithoutText",
                    [](OpeningFailure& test) { test.Server().OnOpen(Answer503); },
                    "O servidor de aplicação respondeu com o erro HTTP 503."}),
    lvx::test::CaseName());

TEST_F(NetTest, TheTokenNeverShowsInAnErrorText) {
    server.OnOpen(Answer401);
    Configure(5000, WriteTokenFile("wrong-token-4711"));
    PointAt(connection, server.Port());
    try {
        connection.SetConnected(true);
        FAIL() << "opened";
    } catch (const net::AppServerError& e) {
        EXPECT_EQ(std::string(e.what()).find("wrong-token-4711"), std::string::npos) << e.what();
        // Proves that the token really was in use; otherwise its absence from the text would show
        // nothing.
        EXPECT_EQ(server.Requests().at(0).authorization, "Bearer wrong-token-4711");
    }
}

// How a call fails after a good opening, through the HTTP transport: each row sets what the
// server does, and gives the message the user sees (whole, or a piece of it) and whether the
// server may have done the call (no whole answer came back). The envelope's own rules are in
// rpc_client_test.cpp.
struct CallCase {
    const char* name;
    // Empty means that the server hangs and gives no answer at all.
    FakeAppServer::CallHandler serve;
    const char* message;
    bool whole;
    // Tells the caller whether the operation may already have taken effect on the server. The rows
    // expect true for 502, for an answer cut short and for a timeout, but false for 503 and for a
    // complete body that is garbage.
    bool mayHaveRun;
    int timeoutMs = 5000;
};

class CallFailure : public NetTest, public testing::WithParamInterface<CallCase> {};

// Whatever the failure, the company code keeps its value and the connection stays open, so a
// failed call does not force a new opening.
TEST_P(CallFailure, RaisesAndLeavesTheByReferenceTextAsItWas) {
    Configure(GetParam().timeoutMs);
    Open();
    if (GetParam().serve) {
        server.OnCall(GetParam().serve);
    } else {
        server.HangCalls();
    }
    std::string cdEmpresa = "01";
    std::string message;
    try {
        remote::VdLote(connection, cdEmpresa, "L1", Date{46327}, Date{46356});
        ADD_FAILURE() << "the call did not fail";
    } catch (const net::AppServerError& e) {
        message = e.what();
        EXPECT_EQ(e.MayHaveRun(), GetParam().mayHaveRun);
    }
    if (GetParam().whole) {
        EXPECT_EQ(message, GetParam().message);
    } else {
        EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    }
    EXPECT_EQ(cdEmpresa, "01");
    EXPECT_TRUE(connection.Connected());
}

// Answers with the id of the call, which must therefore have one. Only the body is set, so a
// status chosen by the handler beforehand stays, as with the 500 in the first row.
void RpcError(const proto::Request& call, httplib::Response& response, int code,
              const std::string& message) {
    response.set_content(proto::EncodeError(*call.id, {code, message}), "application/json");
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CallFailure,
    testing::Values(
        CallCase{
            "RpcErrorWithHttpStatus",
            [](const proto::Request& call, const httplib::Request&, httplib::Response& response) {
                response.status = 500;
                RpcError(call, response, proto::rpc_code::InternalError,
                         "Erro interno no servidor.");
            },
            "Erro interno no servidor.", true, false},
        CallCase{"HttpErrorWithoutText",
                 [](const proto::Request&, const httplib::Request&, httplib::Response& response) {
                     response.status = 503;
                 },
                 "O servidor de aplicação respondeu com o erro HTTP 503.", true, false},
        CallCase{"GatewayGotNoAnswer",
                 [](const proto::Request&, const httplib::Request&, httplib::Response& response) {
                     response.status = 502;
                 },
                 "O servidor de aplicação respondeu com o erro HTTP 502.", true, true},
        CallCase{"GarbageBody",
                 [](const proto::Request&, const httplib::Request&, httplib::Response& response) {
                     response.set_content("\x01garbage{", "application/json");
                 },
                 "Resposta inválida do servidor de aplicação: resposta: o corpo não é JSON válido.",
                 true, false},
        CallCase{"ClosedMidAnswer",
                 [](const proto::Request&, const httplib::Request&, httplib::Response& response) {
                     // The length is announced as 500 bytes but only 22 are written. Returning
                     // false then makes httplib drop the connection, leaving the client with part
                     // of an answer.
                     response.set_content_provider(
                         500, "application/json",
                         [](std::size_t, std::size_t, httplib::DataSink& sink) {
                             sink.write(R"({"jsonrpc": "2.0", "id")", 22);
                             return false;
                         });
                 },
                 "encerrou a conexão antes de concluir a resposta.", false, true},
        CallCase{"NoAnswerInTime", nullptr, "não respondeu em 300 ms.", false, true, 300}),
    lvx::test::CaseName());

// The 150 ms step is shorter than the 500 ms limit, so a limit on each wait would not trip. Only a
// limit on the whole call can end an answer that takes about 8 s.
TEST_F(NetTest, TheTimeoutBoundsTheWholeCallNotEachWaitForData) {
    Configure(500);
    Open();
    server.TrickleCalls(8, std::chrono::milliseconds(150));  // about 8 s for the whole answer
    std::string cdEmpresa = "01";
    EXPECT_NE(CallError(connection, cdEmpresa).find("não respondeu em 500 ms."), std::string::npos);
    EXPECT_EQ(cdEmpresa, "01");

    server.Answer(std::string("OK"), {{1, "02"}});  // the next call gets a new socket
    // Succeeds without a new SetConnected: a timed-out call leaves the connection usable.
    remote::CheckOkAnswer(remote::GeraLote(connection, cdEmpresa, "0001", Date{46341}, "L1"));
    EXPECT_EQ(cdEmpresa, "02");
}

// Every call is answered with `answer`, its length announced or the body sent in chunks.
void AnswerEveryCall(FakeAppServer& server, const proto::Result& answer, bool announced) {
    // The result is captured by copy because the handler runs after this function has returned.
    server.OnCall([answer, announced](const proto::Request& call, const httplib::Request&,
                                      httplib::Response& response) {
        const std::string body = proto::EncodeResult(*call.id, answer);
        if (announced) {
            response.set_content(body, "application/json");
            return;
        }
        // The provider also runs after the handler has returned, so it owns a copy of the body. It
        // is called repeatedly with a growing offset and sends at most 4096 bytes each time: 10000
        // bytes would go as 4096, 4096 and 1808, and the call after that ends the body.
        response.set_chunked_content_provider(
            "application/json", [body](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= body.size()) {
                    sink.done();
                    return true;
                }
                return sink.write(body.data() + offset,
                                  std::min<std::size_t>(4096, body.size() - offset));
            });
    });
}

// Megabytes of rows, so that a chunked body outgrows its first pages several times over.
TEST_F(NetTest, ALargeAnswerArrivesWholeWhetherItsLengthIsAnnouncedOrNot) {
    Open();
    proto::Table table;
    table.columns = {{"P", proto::ColumnType::String, 0}};
    constexpr std::size_t kRows = 40000;
    for (std::size_t r = 0; r < kRows; ++r) {
        // The row number makes each text unique, and the 60 to 72 dots vary its length, so lost or
        // shifted data shows up in the comparison. Row 0 has 67 characters and row 39999 has 82.
        table.rows.push_back({"linha " + std::to_string(r) + std::string(60 + r % 13, '.')});
    }
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "Content-Length" : "chunked");
        AnswerEveryCall(server, {table, {{1, "02"}}}, announced);
        std::string cdEmpresa = "01";
        const TableAnswer answer =
            remote::VdLote(connection, cdEmpresa, "L1", Date{46327}, Date{46356});
        EXPECT_EQ(cdEmpresa, "02");
        ASSERT_EQ(answer.rows.RowCount(), kRows);
        // Checks rows 0, 20000 and 39999, enough to notice a body that lost its start, middle or
        // end.
        for (const std::size_t r : {std::size_t{0}, kRows / 2, kRows - 1}) {
            EXPECT_EQ(std::get<std::string>(answer.rows.Value(r, 0)),
                      std::get<std::string>(table.rows[r][0]));
        }
    }
}

TEST_F(NetTest, AnAnswerOverTheLimitIsRefusedWhetherItsLengthIsAnnouncedOrNot) {
    // Starts from the current settings, so that the timeout and file name from SetUp are kept. The
    // fixture's TearDown resets the limit.
    lvx::ClientConfig config = lvx::CurrentConfig();
    config.appserverMaxAnswerBytes = 64 << 10;
    lvx::SetCurrentConfig(config);
    Open();
    // 102400 bytes against a limit of 65536. A chunked answer does not announce its size, so there
    // the excess can only be noticed while the body arrives.
    const std::string big(100 << 10, 'x');
    for (const bool announced : {true, false}) {
        SCOPED_TRACE(announced ? "Content-Length" : "chunked");
        AnswerEveryCall(server, {big, {{1, "02"}}}, announced);
        std::string cdEmpresa = "01";
        EXPECT_NE(CallError(connection, cdEmpresa).find("passa do limite configurado de 64 KB."),
                  std::string::npos);
        // The refused answer carried "02" for this argument; none of it may be applied.
        EXPECT_EQ(cdEmpresa, "01");
    }
    // A short answer afterwards gets through on the same connection, by-reference text included.
    server.Answer(std::string("OK"), {{1, "02"}});
    std::string cdEmpresa = "01";
    remote::VdLote(connection, cdEmpresa, "L1", Date{46327}, Date{46356});
    EXPECT_EQ(cdEmpresa, "02");
}

}  // namespace
