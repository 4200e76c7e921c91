/*
 * Opens the client's https connection over real loopback sockets, both where it must succeed and
 * where it must be refused. TlsTest creates an authority, turns TLS on in the client's
 * configuration and serves with certificates of that authority; AimAt points the shared
 * `connection` at a port before it connects. In the refusal table a row's `prepare` sets up server
 * and settings, and the test body then connects and compares the error text, so the preparation
 * has to be complete before SetConnected(true).
 */
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net_fixture.h"
#include "remote/remote_calls.h"
#include "tests/support/test_ca.h"

namespace {

using proto::Date;

// A server over TLS on loopback, whose certificate a throw-away authority issued, and the
// client configured for https with that authority.
class TlsTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        std::string why;
        m_ca = lvx::test::TestCa::Create(why);
        // Without an authority the test is skipped with the reason. GTEST_SKIP in SetUp keeps the
        // test body from running, so the bodies may use m_ca unchecked.
        if (!m_ca) {
            GTEST_SKIP() << why;
        }
        UseAuthorities(m_ca->CertificateFile());
    }

    // The client's https settings: the authorities it trusts, none but the system's when empty.
    void UseAuthorities(const std::string& caFile) {
        lvx::ClientConfig config = lvx::CurrentConfig();
        config.appserverTls = true;
        config.appserverCaFile = caFile;
        lvx::SetCurrentConfig(config);
    }

    // A TLS server with a certificate for `names`, valid for `days`.
    FakeAppServer& Serve(const std::vector<std::string>& names, int days = 2) {
        const auto issued = m_ca->Issue("server", names, days);
        // A second call replaces the running server, so the returned reference holds only until
        // the next Serve.
        m_tlsServer.emplace(issued.certificate, issued.key);
        return *m_tlsServer;
    }

    void AimAt(const std::string& host, int port) {
        connection.SetServerName(FakeAppServer::kObjectName);
        // The handler captures host and port by value, since it runs after this function has
        // returned, when the connection is about to open.
        connection.BeforeConnect.Bind("AimAt", [this, host, port](ui::Component&) {
            connection.SetHost(host);
            connection.SetPort(port);
        });
    }

    std::unique_ptr<lvx::test::TestCa> m_ca;
    std::optional<FakeAppServer> m_tlsServer;
};

TEST_F(TlsTest, TheCallsGoOverOneVerifiedConnectionByNameOrByAddress) {
    FakeAppServer& tls = Serve({"localhost", "127.0.0.1"});
    for (const std::string host : {"localhost", "127.0.0.1"}) {
        SCOPED_TRACE(host);
        AimAt(host, tls.Port());
        connection.SetConnected(true);
        ASSERT_TRUE(connection.Connected());
        std::string cdEmpresa = "01";
        remote::VdLote(connection, cdEmpresa, "L1", Date{46327}, Date{46356});
        remote::VdLote(connection, cdEmpresa, "L1", Date{46327}, Date{46356});
        connection.SetConnected(false);
    }
    const auto seen = tls.Requests();
    // Two hosts, each with one GET for the opening and two calls: 2 × 3 = 6, so the groups begin
    // at 0 and 3.
    ASSERT_EQ(seen.size(), 6u);
    for (std::size_t i : {0u, 3u}) {
        EXPECT_EQ(seen[i].method, "GET");
        // The client's port stays the same within one TCP connection, so equal ports show that the
        // calls reuse the connection of the opening.
        EXPECT_EQ(seen[i + 1].remotePort, seen[i].remotePort);
        EXPECT_EQ(seen[i + 2].remotePort, seen[i].remotePort);
    }
}

// A listening socket that takes the connection and never says a word.
class SilentServer {
public:
    // Port 0, left by the zeroed address, lets the system choose a free port, and getsockname
    // reads back which one. Nothing calls accept: the kernel completes the TCP connection for the
    // listen queue, so the client connects and then waits in vain for an answer to its handshake.
    SilentServer() : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 4);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~SilentServer() { ::close(m_fd); }
    int Port() const { return m_port; }

private:
    int m_fd;
    int m_port = 0;
};

// How an https opening is refused: each row sets up the server and the client's settings and
// gives the first line the user reads and a piece of what to put right, on the line below.
class TlsRefusal;

struct RefusalCase {
    const char* name;
    // Takes the fixture by reference, which is why TlsRefusal is declared ahead and its helpers
    // are public.
    void (*prepare)(TlsRefusal& test);
    const char* message;  // %p: host:port
    // %o stands for the other authority's file; an empty text means that the message must have a
    // single line.
    const char* fix;
};

class TlsRefusal : public TlsTest, public testing::WithParamInterface<RefusalCase> {
public:
    void Server(const std::vector<std::string>& names, const std::string& host, int days = 2) {
        AimAt(host, Serve(names, days).Port());
        m_where = host + ":" + std::to_string(m_tlsServer->Port());
    }
    // The server's certificate still comes from m_ca while the client now accepts only m_other, so
    // the issuer is unknown to it.
    void OtherAuthority() {
        std::string why;
        m_other = lvx::test::TestCa::Create(why);
        UseAuthorities(m_other->CertificateFile());
    }
    void Authorities(const std::string& file) { UseAuthorities(file); }
    void Silent() {
        AimAt("127.0.0.1", m_silent.Port());
        m_where = "127.0.0.1:" + std::to_string(m_silent.Port());
        // 300 is the wait in milliseconds that the expected message names. The https settings are
        // applied again afterwards, on top of the configuration that Configure leaves.
        Configure(300);
        UseAuthorities(m_ca->CertificateFile());
    }
    // The configuration still asks for https, so the handshake meets a server that does not speak
    // TLS.
    void PlainServer() {
        AimAt("127.0.0.1", server.Port());
        m_where = "127.0.0.1:" + std::to_string(server.Port());
    }
    std::string OtherFile() const { return m_other ? m_other->CertificateFile() : ""; }

    std::string m_where;

private:
    std::unique_ptr<lvx::test::TestCa> m_other;
    SilentServer m_silent;
};

TEST_P(TlsRefusal, TheOpeningIsRefusedWithWhatToPutRight) {
    GetParam().prepare(*this);
    std::string raised;
    try {
        connection.SetConnected(true);
    } catch (const net::AppServerError& e) {
        raised = e.what();
    }
    EXPECT_FALSE(connection.Connected());
    std::string message = GetParam().message;
    if (const auto at = message.find("%p"); at != std::string::npos) {
        message.replace(at, 2, m_where);
    }
    // With no line break, find gives npos and substr takes the entire text.
    EXPECT_EQ(raised.substr(0, raised.find('\n')), message);
    std::string fix = GetParam().fix;
    if (const auto at = fix.find("%o"); at != std::string::npos) {
        fix.replace(at, 2, OtherFile());
    }
    if (fix.empty()) {
        EXPECT_EQ(raised.find('\n'), std::string::npos) << raised;
    } else {
        // The search starts at the first line break, so advice that slipped into the first line
        // does not count; with no break at all the check fails.
        EXPECT_NE(raised.find(fix, raised.find('\n')), std::string::npos) << raised;
    }
    if (m_tlsServer) {
        // The refusal must come during the handshake, before the client has sent any request to a
        // server it could not verify.
        EXPECT_TRUE(m_tlsServer->Requests().empty());
    }
}

// Covers both ways of reaching the server, so a row using it is refused for another reason than
// the name.
const std::vector<std::string> kLoopback = {"localhost", "127.0.0.1"};

INSTANTIATE_TEST_SUITE_P(
    Openings, TlsRefusal,
    testing::Values(
        RefusalCase{"AnotherAuthority",
                    [](TlsRefusal& test) {
                        test.Server(kLoopback, "localhost");
                        test.OtherAuthority();
                    },
                    "O certificado do servidor de aplicação em %p não é de uma autoridade "
                    "confiável: a conexão foi recusada.",
                    "Valem as autoridades do arquivo %o, indicado em appserver.ca_file, no "
                    "arquivo de configuração /srv/lvx/client.ini."},
        RefusalCase{"SystemAuthoritiesOnly",
                    [](TlsRefusal& test) {
                        test.Server(kLoopback, "127.0.0.1");
                        // The empty name takes away the throw-away authority, which the system's
                        // own list does not contain.
                        test.Authorities("");
                    },
                    "O certificado do servidor de aplicação em %p não é de uma autoridade "
                    "confiável: a conexão foi recusada.",
                    "Valem só as autoridades em que o sistema confia. Indique a do servidor em "
                    "appserver.ca_file"},
        RefusalCase{"AnotherName",
                    [](TlsRefusal& test) { test.Server({"appserver.test"}, "localhost"); },
                    "O certificado do servidor de aplicação em %p não é de 'localhost': a "
                    "conexão foi recusada.",
                    "Use em appserver.url, no arquivo de configuração /srv/lvx/client.ini, um "
                    "nome que o certificado do servidor traga"},
        RefusalCase{"AnotherAddress",
                    [](TlsRefusal& test) { test.Server({"localhost"}, "127.0.0.1"); },
                    "O certificado do servidor de aplicação em %p não é de '127.0.0.1': a "
                    "conexão foi recusada.",
                    "IP address mismatch"},
        RefusalCase{"Expired", [](TlsRefusal& test) { test.Server(kLoopback, "localhost", -1); },
                    "O certificado do servidor de aplicação em %p está fora da validade: a "
                    "conexão foi recusada.",
                    "certificate has expired"},
        RefusalCase{"AuthoritiesFileMissing",
                    [](TlsRefusal& test) {
                        test.Server(kLoopback, "localhost");
                        test.Authorities("/nonexistent/lvx/ca.pem");
                    },
                    "Não foi possível ler as autoridades certificadoras do arquivo "
                    "/nonexistent/lvx/ca.pem (No such file or directory).",
                    "O arquivo é o indicado em appserver.ca_file, no arquivo de configuração "
                    "/srv/lvx/client.ini"},
        RefusalCase{"ServerWithoutTls", [](TlsRefusal& test) { test.PlainServer(); },
                    "Não foi possível estabelecer a conexão segura (https) com o servidor de "
                    "aplicação em %p.",
                    "Confira se o endereço de appserver.url, no arquivo de configuração "
                    "/srv/lvx/client.ini, atende por https"},
        RefusalCase{"SilentServer", [](TlsRefusal& test) { test.Silent(); },
                    "O servidor de aplicação em %p não respondeu em 300 ms.", ""}),
    lvx::test::CaseName());

}  // namespace
