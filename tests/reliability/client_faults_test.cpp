// The closing screen against a misbehaving application server, through the real connection
// (HTTP on loopback): every fault ends the action with a clear message, the list keeps what
// it held, no busy indicator stays up, and the screen goes on working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <string>

#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "tests/screen/screen_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_app_server.h"
#include "ui/application.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

constexpr int kTimeoutMs = 1500;
constexpr long long kMaxAnswerBytes = 256 << 10;

class ClientFaults : public ScreenTest {
public:
    // The server answers as the test set it up, over HTTP, from where it was.
    void Heal() {
        if (!server) {
            server.emplace(port);
        }
        server->OnCall([this](const proto::Request&, const httplib::Request& request,
                              httplib::Response& response) {
            const net::Reply reply = Serve(request.body);
            response.status = reply.status;
            response.set_content(reply.body, "application/json");
        });
    }

    void Load() {
        Answer("GetFechamentos", ClosingTable({{"Arroz"}, {"Feijão"}}));
        Select("1", "17/11/2026");
        ASSERT_EQ(Rows(), 2);
        ASSERT_TRUE(Errors().empty()) << Errors().front();
    }

    int Rows() const { return Screen().cdsFechaCustMedCtbl().RecordCount(); }
    int Busy() const { return ui::Application::Instance().BusyKind(); }

    std::optional<FakeAppServer> server{std::in_place};
    int port = server->Port();

protected:
    net::TransportFactory ChooseServer(ClientConfig& config) override {
        config.appserverPort = port;
        config.appserverTimeoutMs = kTimeoutMs;
        config.appserverMaxAnswerBytes = kMaxAnswerBytes;
        if (server) {
            Heal();
        }
        return net::MakeHttpTransport;
    }
};

// Words that only a developer should read.
bool LooksInternal(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text.find("json.") != std::string::npos || text.find("exception") != std::string::npos;
}

struct FaultCase {
    const char* name;
    void (*fault)(ClientFaults& test);
    const char* message;  // a piece of what the user reads
};

class Fault : public ClientFaults, public testing::WithParamInterface<FaultCase> {};

TEST_P(Fault, EndsTheActionWithAMessageAndTheScreenGoesOn) {
    Load();
    GetParam().fault(*this);
    Verify();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find(GetParam().message), std::string::npos) << Errors()[0];
    EXPECT_FALSE(LooksInternal(Errors()[0])) << Errors()[0];
    EXPECT_EQ(Rows(), 2);
    EXPECT_EQ(Busy(), 0);

    platform.errors.clear();
    Heal();
    Answer("GetFechamentos", ClosingTable({{"Arroz"}, {"Feijão"}, {"Milho"}}));
    Verify();
    EXPECT_TRUE(Errors().empty()) << Errors().front();
    EXPECT_EQ(Rows(), 3);
}

void Status500(ClientFaults& test) {
    test.server->OnCall([](const proto::Request&, const httplib::Request&,
                           httplib::Response& response) { response.status = 500; });
}

void Body(ClientFaults& test, std::string body) {
    test.server->OnCall(
        [body](const proto::Request&, const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/json");
        });
}

proto::Table WithoutColumn(const std::string& name) {
    proto::Table table = ClosingTable({{"Arroz"}});
    const auto at = std::find_if(table.columns.begin(), table.columns.end(),
                                 [&](const proto::Column& c) { return c.name == name; });
    const auto index = at - table.columns.begin();
    table.columns.erase(at);
    for (auto& row : table.rows) {
        row.erase(row.begin() + index);
    }
    return table;
}

proto::Table StatusAsNumber() {
    proto::Table table = ClosingTable({{"Arroz"}});
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
        if (table.columns[c].name == "STATUS") {
            table.columns[c] = {"STATUS", proto::ColumnType::Float, 0};
            table.rows[0][c] = 1.0;
        }
    }
    return table;
}

std::vector<ClosingRow> ManyRows(int count) {
    std::vector<ClosingRow> rows;
    for (int i = 0; i < count; ++i) {
        rows.emplace_back("Produto de demonstração com um nome comprido " + std::to_string(i));
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, Fault,
    testing::Values(
        FaultCase{"ServerGoneBetweenCalls", [](ClientFaults& test) { test.server.reset(); },
                  "Não foi possível conectar ao servidor de aplicação em 127.0.0.1:"},
        FaultCase{"ResetMidAnswer",
                  [](ClientFaults& test) {
                      test.server->OnCall([](const proto::Request&, const httplib::Request&,
                                             httplib::Response& response) {
                          response.set_content_provider(
                              500, "application/json",
                              [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                  sink.write(R"({"jsonrpc": "2.0", "id")", 22);
                                  return false;
                              });
                      });
                  },
                  "encerrou a conexão antes de concluir a resposta."},
        FaultCase{"Trickling",
                  [](ClientFaults& test) {
                      test.server->TrickleCalls(8, std::chrono::milliseconds(300));
                  },
                  "não respondeu em 1500 ms."},
        FaultCase{"Http500", Status500, "O servidor de aplicação respondeu com o erro HTTP 500."},
        FaultCase{"NoJson", [](ClientFaults& test) { Body(test, "<html>Bad gateway</html>"); },
                  "Resposta inválida do servidor de aplicação"},
        FaultCase{"NumberTooLarge",
                  [](ClientFaults& test) {
                      Body(test, R"({"jsonrpc": "2.0", "id": 2, "result": {"answer": 1e400}})");
                  },
                  "número fora do intervalo"},
        FaultCase{
            "MissingColumn",
            [](ClientFaults& test) { test.Answer("GetFechamentos", WithoutColumn("STATUS")); },
            "STATUS"},
        FaultCase{"MistypedColumn",
                  [](ClientFaults& test) { test.Answer("GetFechamentos", StatusAsNumber()); },
                  "STATUS"},
        FaultCase{
            "AnswerOverTheLimit",
            [](ClientFaults& test) { test.Answer("GetFechamentos", ClosingTable(ManyRows(2000))); },
            "passa do limite configurado de 256 KB"}),
    CaseName());

// The server takes the generation and holds its answer past the timeout: the batch may have
// been written, so the screen reloads the closing, which shows it, before saying so.
TEST_F(ClientFaults, AGenerationWhoseAnswerNeverComesReloadsTheClosingFirst) {
    Load();
    Type(Screen().edtLote(), "L1");
    server->HangCalls("GeraLote");
    Answer("GetFechamentos", ClosingTable({{"Arroz", std::string("D")}, {"Feijão"}}));
    Click(Screen().sbtGeraLote());

    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_EQ(Errors()[0],
              "A operação pode não ter sido concluída; confira o fechamento "
              "recarregado.\nO servidor de aplicação em 127.0.0.1:" +
                  std::to_string(port) + " não respondeu em 1500 ms.");
    const auto calls = server->Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].method, "GeraLote");
    EXPECT_EQ(calls.back().method, "GetFechamentos");
    EXPECT_EQ(StatusLine(), "Status - Lote Contábil gerado e ainda não contabilizado");
    EXPECT_TRUE(platform.messages.empty());
    EXPECT_EQ(Busy(), 0);
}

// Nothing listens when the screen opens: the connection stays closed and is never tried
// again, so the message says how to get it back.
class DownAtOpening : public ClientFaults {
public:
    DownAtOpening() {
        server.reset();
        port = ClosedPort();
    }
};

TEST_F(DownAtOpening, EveryActionSaysToReopenTheScreenAndNothingIsRetried) {
    EXPECT_FALSE(Screen().netFechaCustMedCtbl().Connected());
    Heal();  // the server comes up after the opening
    Select("1", "17/11/2026");
    Verify();
    ASSERT_EQ(Errors().size(), 2u);
    for (const std::string& error : Errors()) {
        EXPECT_NE(error.find("Não foi possível conectar ao servidor de aplicação"),
                  std::string::npos)
            << error;
        EXPECT_NE(error.find("Feche a tela e abra-a novamente"), std::string::npos) << error;
    }
    EXPECT_TRUE(server->Requests().empty());
    EXPECT_EQ(Busy(), 0);
    EXPECT_FALSE(Screen().cdsFechaCustMedCtbl().Active());
}

}  // namespace
}  // namespace lvx::test
