/*
 * Tests the database query component from SQL text to rows: turning named parameters into
 * positional markers, binding values, reading fields and reporting failures. The tests that open a
 * query first store a client configuration, and the shared data module then connects by it, so
 * connections are closed between tests. The branch lookup runs on SQLite and on a PostgreSQL
 * server started for the suite, with the same expected results on both. Separate fixtures cover an
 * empty SQLite database and databases that cannot be reached.
 */
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "field_def.h"
#include "framework/config/client_config.h"
#include "framework/db/dtm_db_geral.h"
#include "framework/db/sql_params.h"
#include "framework/db/tadoibquery.h"
#include "tests/support/case_name.h"
#include "tests/support/pg_server.h"

namespace {

// A loopback port that was free a moment ago: nothing listens there.
int ClosedPort() {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    // Zero-initialised, so the port is 0, which asks the system to choose a free one at bind;
    // getsockname then tells which it was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    close(fd);
    // The port comes back in network byte order and is converted for use in the configuration.
    return ntohs(address.sin_port);
}

// Qt finds its SQL drivers through the application object.
void EnsureApplication() {
    // There may be just one application object in a process. It is static so that it outlives the
    // tests, and so are argc and argv, because QCoreApplication keeps referring to them after its
    // constructor returns.
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "framework_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

// An empty SQLite database file: the data module opens only files that exist.
std::string NewSqliteFile(const QTemporaryDir& dir) {
    const std::string path = dir.filePath("company.db").toStdString();
    // The temporary stream is opened and closed within this statement, which leaves a file of zero
    // bytes. SQLite accepts such a file as an empty database.
    std::ofstream{path};
    return path;
}

// The data module is shared by the whole process. It is closed before the configuration changes,
// so that the next use connects to the new database and not to the one of an earlier test.
void UseDatabase(const lvx::ClientConfig& config) {
    dtmDBGeral().Close();
    lvx::SetCurrentConfig(config);
}

// The branch lookup of the closing screen, as its definition declares it.
std::unique_ptr<TADOIBQuery> BranchLookup() {
    // The statement has two modes: with 'T' in P_TCDFILIAL it lists all branches, and with
    // anything else it finds the one whose code equals P_CDFILIAL.
    auto query = std::make_unique<TADOIBQuery>("qryFilial");
    query->SetSQL({"SELECT CDFILIAL, NMFILIAL, CDEMPRESA", "  FROM FILIAL",
                   " WHERE ((CDFILIAL = :P_CDFILIAL) OR (:P_TCDFILIAL = 'T'))",
                   " ORDER BY CDFILIAL", " "});
    query->AddField(lvx::test::Def("CDFILIAL", ui::FieldType::Text, 4, "Código"));
    query->AddField(lvx::test::Def("NMFILIAL", ui::FieldType::Text, 40, "Nome"));
    query->AddField(lvx::test::Def("CDEMPRESA", ui::FieldType::Text, 2, "", false));
    return query;
}

std::vector<std::string> Codes(TADOIBQuery& query) {
    std::vector<std::string> codes;
    // Walks the query to its end and leaves it there; a caller that wants a current row afterwards
    // has to move back.
    for (query.First(); !query.Eof(); query.Next()) {
        codes.push_back(query.FieldByName("CDFILIAL").AsString());
    }
    return codes;
}

struct PositionalCase {
    const char* name;
    std::string sql;
    std::string text;
    // One name per question mark, in the order of the marks, so a parameter used twice appears
    // twice.
    std::vector<std::string> markers;
};

class ToPositionalTest : public testing::TestWithParam<PositionalCase> {};

TEST_P(ToPositionalTest, NamesBecomeMarkersInOrder) {
    const lvx::db::PositionalSql out = lvx::db::ToPositional(GetParam().sql);
    EXPECT_EQ(out.text, GetParam().text);
    EXPECT_EQ(out.markers, GetParam().markers);
}

// In RepeatedUse the three uses give P_CD, P_T, P_CD: each mark needs its own value, even for the
// same name. A colon is left alone inside quotes and comments, in the double colon of a cast and
// where no name follows directly. In DoubledQuote the '' does not end the literal, so :s is still
// text and B is the single marker.
INSTANTIATE_TEST_SUITE_P(
    Texts, ToPositionalTest,
    testing::Values(
        PositionalCase{"RepeatedUse",
                       "WHERE ((A = :P_CD) OR (:P_T = 'T')) AND B = :P_CD",
                       "WHERE ((A = ?) OR (? = 'T')) AND B = ?",
                       {"P_CD", "P_T", "P_CD"}},
        PositionalCase{"InsideQuotes",
                       "SELECT ':X', \":Y\" FROM T WHERE A = :Z",
                       "SELECT ':X', \":Y\" FROM T WHERE A = ?",
                       {"Z"}},
        PositionalCase{
            "DoubledQuote", "WHERE A = 'it'':s' AND B = :B", "WHERE A = 'it'':s' AND B = ?", {"B"}},
        PositionalCase{"Comments", "-- :A\nSELECT /* :B */ :C", "-- :A\nSELECT /* :B */ ?", {"C"}},
        PositionalCase{"Cast", "SELECT :D::date", "SELECT ?::date", {"D"}},
        PositionalCase{"NoName", "SELECT 1 WHERE A = : B", "SELECT 1 WHERE A = : B", {}}),
    lvx::test::CaseName());

enum class Backend { Sqlite, Postgres };

// GoogleTest finds this function through the argument's namespace and uses it to print the
// parameter readably in its messages.
void PrintTo(Backend backend, std::ostream* os) {
    *os << (backend == Backend::Sqlite ? "Sqlite" : "Postgres");
}

struct LookupCase {
    const char* name;
    std::string cdFilial;
    std::string tCdFilial;
    std::vector<std::string> expected;
};

// FILIAL with three branches, inserted out of order, on each database the client supports.
class BranchLookupTest : public testing::TestWithParam<std::tuple<Backend, LookupCase>> {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    // The connection is closed before the server goes away, so the data module is not left holding
    // a link to a stopped server.
    static void TearDownTestSuite() {
        dtmDBGeral().Close();
        s_postgres.reset();
    }

    void SetUp() override {
        lvx::ClientConfig config;
        if (std::get<Backend>(GetParam()) == Backend::Sqlite) {
            ASSERT_TRUE(m_dir.isValid());
            config.dbDriver = "QSQLITE";
            config.dbName = NewSqliteFile(m_dir);
        } else {
            // The first PostgreSQL case starts the server and the later ones reuse it. If the
            // start fails, the reason stays in s_postgresWhy and keeps later cases from trying
            // again; they skip with the same text.
            if (!s_postgres && s_postgresWhy.empty()) {
                s_postgres = lvx::test::PgServer::Start(s_postgresWhy);
            }
            if (!s_postgres) {
                // Skipping returns from SetUp and the test body is not run, but TearDown still is,
                // so it must cope with a database that was not opened.
                GTEST_SKIP() << s_postgresWhy;
            }
            config.dbDriver = "QPSQL";
            config.dbName = "postgres";
            // The PostgreSQL client library takes a host that begins with a slash as the directory
            // of a Unix socket, so this connection needs no TCP port open to the network.
            config.dbHost = s_postgres->SocketDir();
            config.dbPort = s_postgres->Port();
            config.dbUser = lvx::test::PgServer::User();
        }
        UseDatabase(config);
        // Seeds through the data module's own connection, the one the configuration just set leads
        // to.
        QSqlQuery seed(dtmDBGeral().adcGeral());
        // The PostgreSQL server is shared by the cases, so the table of the one before is still
        // there. On SQLite the file is new for each case and there is nothing to drop.
        ASSERT_TRUE(seed.exec("DROP TABLE IF EXISTS FILIAL"));
        ASSERT_TRUE(
            seed.exec("CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, NMFILIAL VARCHAR(40), "
                      "CDEMPRESA CHAR(2))"));
        ASSERT_TRUE(
            seed.exec("INSERT INTO FILIAL VALUES ('0003', 'Filial Sul', '02'), "
                      "('0001', 'Matriz', '01'), ('0002', 'Filial Norte', '01')"));
    }

    void TearDown() override { dtmDBGeral().Close(); }

    // Static because GoogleTest creates a new fixture object for each case, while the server has
    // to last for the whole suite.
    static std::unique_ptr<lvx::test::PgServer> s_postgres;
    static std::string s_postgresWhy;
    QTemporaryDir m_dir;
};

std::unique_ptr<lvx::test::PgServer> BranchLookupTest::s_postgres;
std::string BranchLookupTest::s_postgresWhy;

TEST_P(BranchLookupTest, ParametersAreBoundAsValues) {
    const LookupCase& c = std::get<LookupCase>(GetParam());
    auto query = BranchLookup();
    // Closing a query that was not opened is allowed, so callers can close, set parameters and
    // open without asking for the state first.
    query->Close();
    query->ParamByName("P_CDFILIAL").SetAsString(c.cdFilial);
    query->ParamByName("P_TCDFILIAL").SetAsString(c.tCdFilial);
    query->Open();
    EXPECT_TRUE(query->Active());
    EXPECT_EQ(query->IsEmpty(), c.expected.empty());
    EXPECT_EQ(Codes(*query), c.expected);

    // Whatever the value held, FILIAL is still there and whole.
    query->Close();
    // The same query object is opened again with new values, so this also shows that the earlier
    // ones do not linger.
    query->ParamByName("P_CDFILIAL").SetAsString("");
    query->ParamByName("P_TCDFILIAL").SetAsString("T");
    query->Open();
    EXPECT_EQ(Codes(*query), (std::vector<std::string>{"0001", "0002", "0003"}));
}

// The values are compared as plain text: "2" does not find 0002, and a small "t" does not switch
// on the list of all branches. The cases with quotes would change the statement if pasted into it.
// Put into the text, 0001' OR '1'='1 would make the condition true for all rows; bound as a value
// it is just a code that no branch has.
const LookupCase kLookupCases[] = {
    {"ListAll", "", "T", {"0001", "0002", "0003"}},
    {"OneCode", "0002", "", {"0002"}},
    {"UnknownCode", "0009", "", {}},
    {"UnnormalisedCode", "2", "", {}},
    {"LowerCaseT", "", "t", {}},
    {"QuoteInjection", "0001' OR '1'='1", "", {}},
    {"DropInjection", "x'); DROP TABLE FILIAL; --", "", {}},
    {"InjectionInTheFlag", "", "T' OR 'x'='x", {}},
};

// Combines two databases with eight lookups into sixteen cases.
INSTANTIATE_TEST_SUITE_P(Filial, BranchLookupTest,
                         testing::Combine(testing::Values(Backend::Sqlite, Backend::Postgres),
                                          testing::ValuesIn(kLookupCases)),
                         lvx::test::CaseName());

// Gives each test a new SQLite file without tables; a test that needs FILIAL creates it itself.
class QueryTest : public testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        lvx::ClientConfig config;
        config.dbDriver = "QSQLITE";
        config.dbName = NewSqliteFile(m_dir);
        UseDatabase(config);
    }
    void TearDown() override { dtmDBGeral().Close(); }
    QTemporaryDir m_dir;
};

TEST_F(QueryTest, FieldsBindByNameAndTheRowStaysCurrent) {
    QSqlQuery seed(dtmDBGeral().adcGeral());
    ASSERT_TRUE(seed.exec(
        "CREATE TABLE FILIAL (CDFILIAL CHAR(4), NMFILIAL VARCHAR(40), CDEMPRESA CHAR(2))"));
    ASSERT_TRUE(seed.exec("INSERT INTO FILIAL VALUES ('0001', 'Matriz', '01')"));
    auto query = BranchLookup();
    query->ParamByName("P_CDFILIAL").SetAsString("0001");
    query->ParamByName("P_TCDFILIAL").SetAsString("");
    query->Open();
    // No First is called: Open has to leave the query on its first row, with the declared fields
    // already filled by column name.
    EXPECT_EQ(query->FieldByName("NMFILIAL").AsString(), "Matriz");
    EXPECT_EQ(query->FieldByName("CDEMPRESA").AsString(), "01");
    EXPECT_EQ(query->FieldByName("CDFILIAL").Label(), "Código");
    query->Close();
    // After Close the field can still be read, but it holds no text from the former row. The
    // declared fields outlast the result set.
    EXPECT_EQ(query->FieldByName("NMFILIAL").AsString(), "");
}

TEST_F(QueryTest, EachParameterIsListedOnceAndUnknownNamesAreRefused) {
    auto query = BranchLookup();
    ASSERT_EQ(query->Params().size(), 2u);
    EXPECT_EQ(query->Params()[0].Name(), "P_CDFILIAL");
    EXPECT_EQ(query->Params()[1].Name(), "P_TCDFILIAL");
    // A wrong name is a mistake in the program, hence logic_error, whereas database failures
    // arrive as runtime_error.
    EXPECT_THROW(query->ParamByName("P_CDEMPRESA"), std::logic_error);
}

TEST_F(QueryTest, UnsetParameterIsNullAndMatchesNothing) {
    QSqlQuery seed(dtmDBGeral().adcGeral());
    ASSERT_TRUE(seed.exec(
        "CREATE TABLE FILIAL (CDFILIAL CHAR(4), NMFILIAL VARCHAR(40), CDEMPRESA CHAR(2))"));
    ASSERT_TRUE(seed.exec("INSERT INTO FILIAL VALUES ('0001', 'Matriz', '01')"));
    auto query = BranchLookup();
    // Neither parameter was set, so both are bound as NULL. In SQL CDFILIAL = NULL and NULL = 'T'
    // are both unknown and so is their OR, and the WHERE clause drops the row although the table
    // has one.
    query->Open();
    EXPECT_TRUE(query->IsEmpty());
}

TEST_F(QueryTest, FailingQueryIsAnErrorAndKeepsWhatTheQueryHeld) {
    auto query = BranchLookup();
    try {
        // The database opens but has no FILIAL table, so it is the statement and not the
        // connection that fails. The error must name the query, as a screen may hold several.
        query->Open();
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("qryFilial"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(query->Active());
}

struct UnreachableCase {
    const char* name;
    std::string driver;
    std::string sqliteFile;  // inside a fresh temporary folder
};

// Needs no seeded database: each case writes a configuration that cannot lead to a connection.
class UnreachableDatabaseTest : public testing::TestWithParam<UnreachableCase> {
protected:
    static void SetUpTestSuite() { EnsureApplication(); }
    void TearDown() override { dtmDBGeral().Close(); }
};

TEST_P(UnreachableDatabaseTest, GivesTheClearConnectionError) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    lvx::ClientConfig config;
    config.dbDriver = GetParam().driver;
    if (GetParam().driver == "QPSQL") {
        config.dbPort = ClosedPort();
        config.dbHost = "127.0.0.1";
        config.dbName = "company";
        config.dbUser = "lvx";
    } else {
        config.dbName = dir.filePath(QString::fromStdString(GetParam().sqliteFile)).toStdString();
    }
    // Storing the configuration does not connect, which is why this call stands outside the try;
    // the error is expected from Open.
    UseDatabase(config);

    auto query = BranchLookup();
    query->ParamByName("P_TCDFILIAL").SetAsString("T");
    // The second attempt checks that a failed connection leaves nothing half open: it must give
    // the same clear error and not one about a missing table.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            query->Open();
            FAIL() << "no error";
        } catch (const std::runtime_error& e) {
            // Just the first line of the message is fixed, up to and including the line break; the
            // details after it may differ by driver.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "Não foi possível conectar ao banco de dados da empresa.\n", 0),
                      0u)
                << e.what();
        }
    }
    EXPECT_FALSE(query->Active());
    // A mistyped file name must not leave an empty database behind for the next start.
    EXPECT_FALSE(QDir(dir.path()).exists("company.db"));
}

// The missing folder and the missing file fail in different places: SQLite could create the file
// by itself, but not the folder. A name of 300 characters exceeds the 255 that common file systems
// allow, so even asking whether the file exists gives an error and not a plain no. That error too
// must end in the same message.
INSTANTIATE_TEST_SUITE_P(
    Databases, UnreachableDatabaseTest,
    testing::Values(UnreachableCase{"SqliteInMissingFolder", "QSQLITE", "missing/company.db"},
                    UnreachableCase{"SqliteFileMissing", "QSQLITE", "company.db"},
                    // The name cannot even be looked at (as a folder without access).
                    UnreachableCase{"SqliteNameTooLong", "QSQLITE", std::string(300, 'x')},
                    UnreachableCase{"PostgresOnClosedPort", "QPSQL", ""},
                    UnreachableCase{"UnsupportedDriver", "QMYSQL", ""}),
    lvx::test::CaseName());

}  // namespace
