// deploy/local-cluster.sh with --tls-cert: HAProxy ends the clients' TLS in front of a server
// that listens on loopback. The client's https opening and its calls go through it, the
// certificate checked against a throw-away authority; plain HTTP on that port gets no answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "framework/config/client_config.h"
#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "remote/remote_calls.h"
#include "tests/support/test_ca.h"

namespace {

std::string Read(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TlsFront : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v haproxy >/dev/null") != 0) {
            GTEST_SKIP() << "haproxy is not installed";
        }
        std::string why;
        m_ca = lvx::test::TestCa::Create(why);
        if (!m_ca) {
            GTEST_SKIP() << why;
        }
        const auto front = m_ca->Issue("front", {"localhost", "127.0.0.1"});
        char folder[] = "/tmp/lvx-tls-front-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_dir = folder;
        const std::string start = Script() + " start " + m_dir + " --servers 1 --tls-cert " +
                                  front.bundle + " --appserver " + LVX_APPSERVER_EXE + " >" +
                                  m_dir + "/start.log 2>&1";
        ASSERT_EQ(std::system(start.c_str()), 0) << Read(m_dir + "/start.log");
        std::ifstream env(m_dir + "/cluster.env");
        for (std::string line; std::getline(env, line);) {
            const std::size_t equals = line.find('=');
            m_env[line.substr(0, equals)] = line.substr(equals + 1);
        }
    }

    void TearDown() override {
        lvx::SetCurrentConfig({});
        if (!m_dir.empty()) {
            std::system((Script() + " stop " + m_dir + " >/dev/null 2>&1").c_str());
            std::filesystem::remove_all(m_dir);
        }
    }

    static std::string Script() { return std::string(LVX_SOURCE_DIR) + "/deploy/local-cluster.sh"; }

    // The client configured for the front, as the screen's opening reads it.
    void Configure(bool tls) {
        lvx::ClientConfig config;
        config.appserverHost = "localhost";
        config.appserverPort = std::stoi(m_env.at("HAPROXY_PORT"));
        config.appserverTimeoutMs = 5000;
        config.appserverTls = tls;
        config.appserverCaFile = m_ca->CertificateFile();
        lvx::SetCurrentConfig(config);
        connection.SetServerName("Lvx47520.rdmFechaCustMedCtbl");
        connection.BeforeConnect.Bind("FromConfig", [this](ui::Component&) {
            connection.SetHost(lvx::CurrentConfig().appserverHost);
            connection.SetPort(lvx::CurrentConfig().appserverPort);
        });
    }

    std::unique_ptr<lvx::test::TestCa> m_ca;
    std::string m_dir;
    std::map<std::string, std::string> m_env;
    TNetConnection connection{"netConnection", net::MakeHttpTransport};
};

TEST_F(TlsFront, TheClientCallsTheServerOverHaproxysTlsAndPlainHttpGetsNoAnswer) {
    EXPECT_EQ(m_env.at("HAPROXY_TLS"), "1");
    Configure(true);
    connection.SetConnected(true);
    ASSERT_TRUE(connection.Connected());
    std::string cdEmpresa = "01";
    for (int call = 0; call < 2; ++call) {
        EXPECT_NO_THROW(
            remote::VdLote(connection, cdEmpresa, "L1", proto::Date{46327}, proto::Date{46356}));
    }
    connection.SetConnected(false);

    Configure(false);
    try {
        connection.SetConnected(true);
        ADD_FAILURE() << "opened over plain HTTP";
    } catch (const net::AppServerError& e) {
        EXPECT_NE(std::string(e.what()).find("encerrou a conexão"), std::string::npos) << e.what();
    }
}

}  // namespace
