// The server's connection to PostgreSQL over TLS with sslmode=verify-full, which libpq takes
// in the URL: the database server's certificate must come from the authority of sslrootcert
// and carry the URL's host. Anything else is refused before a statement runs, with the reason
// in the message. A cluster of its own with ssl=on and a certificate for localhost and
// 127.0.0.1 from a throw-away authority.
#include <gtest/gtest.h>

#include "support.h"
#include "tests/support/case_name.h"
#include "tests/support/pg_server.h"
#include "tests/support/test_ca.h"

namespace {

using namespace testing_support;

struct TlsCluster {
    std::unique_ptr<lvx::test::TestCa> authority;
    std::unique_ptr<lvx::test::TestCa> another;
    std::unique_ptr<lvx::test::PgServer> server;
    std::string why;
};

// Started once for the cases below.
TlsCluster& Cluster() {
    static TlsCluster cluster = [] {
        TlsCluster made;
        made.authority = lvx::test::TestCa::Create(made.why);
        made.another = lvx::test::TestCa::Create(made.why);
        if (made.authority && made.another) {
            const auto issued = made.authority->Issue("db", {"localhost", "127.0.0.1"});
            made.server = lvx::test::PgServer::Start(
                made.why, lvx::test::PgServer::Tls{issued.certificate, issued.key});
        }
        return made;
    }();
    return cluster;
}

struct TlsCase {
    const char* name;
    const char* host;
    const char* parameters;  // more of the URL's
    bool anotherAuthority;
    const char* refusal;  // nullptr: the connection opens over TLS
};

class PostgresTls : public testing::TestWithParam<TlsCase> {};

TEST_P(PostgresTls, VerifyFullOpensOnlyWithTheAuthorityAndTheName) {
    TlsCluster& cluster = Cluster();
    if (!cluster.server) {
        GTEST_SKIP() << cluster.why;
    }
    const TlsCase& c = GetParam();
    const std::string root =
        (c.anotherAuthority ? cluster.another : cluster.authority)->CertificateFile();
    const std::string url = "postgresql://" + lvx::test::PgServer::User() + "@" + c.host + ":" +
                            std::to_string(cluster.server->Port()) +
                            "/postgres?sslmode=verify-full&sslrootcert=" + root + c.parameters;
    if (c.refusal == nullptr) {
        const auto db = appserver::db::Open(url);
        EXPECT_EQ(TextsOf(db->Query("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()")),
                  (Texts{{"t"}}));
        return;
    }
    try {
        appserver::db::Open(url);
        ADD_FAILURE() << "opened";
    } catch (const appserver::db::DbError& e) {
        EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Connections, PostgresTls,
    testing::Values(TlsCase{"ByAddress", "127.0.0.1", "", false, nullptr},
                    TlsCase{"ByName", "localhost", "", false, nullptr},
                    TlsCase{"AnotherAuthority", "127.0.0.1", "", true,
                            "the database server's certificate is not from the authority of "
                            "sslrootcert"},
                    TlsCase{"AnotherName", "lvx-db.test", "&hostaddr=127.0.0.1", false,
                            "does not match host name \"lvx-db.test\""}),
    lvx::test::CaseName());

}  // namespace
