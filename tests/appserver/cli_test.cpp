#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "appserver/closing/batches.h"
#include "common/calendar.h"
#include "support.h"
#include "tests/support/case_name.h"
#include "tests/support/command.h"

namespace {

using namespace appserver;
using common::Date;
using common::Month;
using namespace testing_support;

using Outcome = lvx::test::CommandOutcome;

// Runs the server's executable with the arguments, stdout and stderr together. A run that
// does not end within a minute is stopped (status 124).
Outcome RunTool(const std::string& arguments) {
    return lvx::test::RunCommand("timeout 60 " + std::string(LVX_APPSERVER_EXE) + " " + arguments);
}

// `serve` in a child process, its output in a file.
class ServeProcess final {
public:
    ServeProcess(const std::string& url, const fs::path& log) : m_log(log) {
        m_pid = ::fork();
        if (m_pid == 0) {
            std::freopen(log.c_str(), "w", stdout);
            ::dup2(::fileno(stdout), STDERR_FILENO);
            ::execl(LVX_APPSERVER_EXE, LVX_APPSERVER_EXE, "serve", "--listen", "127.0.0.1:0",
                    "--db", url.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~ServeProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The port of the "listening on" line, 0 when it did not come within a few seconds.
    int WaitForPort() const {
        for (int i = 0; i < 100; ++i) {
            std::ifstream in(m_log);
            std::string line;
            while (std::getline(in, line)) {
                if (line.starts_with("listening on 127.0.0.1:")) {
                    return std::stoi(line.substr(line.rfind(':') + 1));
                }
            }
            ::usleep(50 * 1000);
        }
        return 0;
    }

    // Sends SIGTERM and gives the exit status.
    int Terminate() {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    fs::path m_log;
    pid_t m_pid = -1;
};

TEST(CommandLine, HelpAndRefusals) {
    Outcome help = RunTool("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("lvx-appserver serve --db URL"), std::string::npos);

    EXPECT_EQ(RunTool("serve").status, 2);
    EXPECT_EQ(RunTool("init --db sqlite:x.db --bogus").status, 2);

    // A password on the command line would show in the process list.
    Outcome password = RunTool("init --db postgresql://lvx:hunter2@127.0.0.1:1/lvx");
    EXPECT_EQ(password.status, 1);
    EXPECT_NE(password.output.find("must not carry a password"), std::string::npos);
    EXPECT_EQ(password.output.find("hunter2"), std::string::npos);
}

// The server speaks plain HTTP: it listens on loopback, behind the proxy that ends the
// clients' TLS, unless told otherwise. An address it takes gets as far as the database, which
// is not there.
struct ListenCase {
    const char* name;
    const char* arguments;
    bool refused;
};

class ServeListen : public testing::TestWithParam<ListenCase> {};

TEST_P(ServeListen, OnLoopbackUnlessToldOtherwise) {
    const Outcome outcome = RunTool(std::string("serve --db sqlite:/nonexistent/lvx/company.db ") +
                                    GetParam().arguments);
    if (GetParam().refused) {
        EXPECT_EQ(outcome.status, 2) << outcome.output;
        EXPECT_NE(outcome.output.find("is not a loopback address"), std::string::npos)
            << outcome.output;
    } else {
        EXPECT_EQ(outcome.status, 1) << outcome.output;
        EXPECT_NE(outcome.output.find("unable to open database file"), std::string::npos)
            << outcome.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, ServeListen,
    testing::Values(ListenCase{"Default", "", false},
                    ListenCase{"AnyLoopbackAddress", "--listen 127.0.0.2:0", false},
                    ListenCase{"Ipv6Loopback", "--listen ::1:0", false},
                    ListenCase{"Localhost", "--listen localhost:0", false},
                    ListenCase{"EveryAddress", "--listen 0.0.0.0:0", true},
                    ListenCase{"NetworkAddress", "--listen 10.0.0.1:8740", true},
                    ListenCase{"Ipv6Everywhere", "--listen :::0", true},
                    ListenCase{"HostName", "--listen appserver.example:8740", true},
                    ListenCase{"Insecure", "--listen 0.0.0.0:0 --insecure-http --no-token", false}),
    lvx::test::CaseName());

// The client refuses to send a token with a blank or a control character in it, so a server
// that started with one would let no client in.
TEST(CommandLine, ServeRefusesATokenFileTheClientWouldRefuse) {
    TempDir dir;
    const std::string serve =
        "serve --listen 127.0.0.1:0 --db sqlite:" + (dir.Path() / "company.db").string() +
        " --token-file ";
    for (const std::string content : {"s3cret token\n", "s3cret\ttoken", "line1\nline2\n"}) {
        const fs::path file = dir.Path() / "token";
        std::ofstream(file, std::ios::binary) << content;
        Outcome outcome = RunTool(serve + file.string());
        EXPECT_EQ(outcome.status, 1) << content;
        EXPECT_NE(outcome.output.find("holds characters a token may not have"), std::string::npos)
            << outcome.output;
        EXPECT_EQ(outcome.output.find("s3cret"), std::string::npos) << outcome.output;
    }
    std::ofstream(dir.Path() / "empty", std::ios::binary) << " \r\n";
    Outcome empty = RunTool(serve + (dir.Path() / "empty").string());
    EXPECT_EQ(empty.status, 1);
    EXPECT_NE(empty.output.find("is empty"), std::string::npos) << empty.output;
}

// A month written to after its batch froze it, before the lock existed: init says so.
TEST(CommandLine, InitListsTheMonthsWhoseMovementsNoLongerGiveTheirFrozenFigures) {
    TempDir dir;
    const std::string url = "sqlite:" + (dir.Path() / "company.db").string();
    {
        std::unique_ptr<db::Database> db = db::Open(url);
        ASSERT_EQ(RunTool("init --db " + url).output, "");
        AddBranch(*db, "0001", "Matriz", "01");
        AddProduct(*db, "P1", "Produto Um");
        AddMovement(*db, "0001", "P1", "2026-01-05", 'E', "10", "100");
        AddMovement(*db, "0001", "P1", "2026-01-10", 'S', "4", "0");
        ASSERT_TRUE(GenerateBatch(*db, {}, "01", "0001", {2026, 1, 1}, "L1").Ok());
        WriteBeforeThePeriodLock(*db, "DELETE FROM MOVESTOQUE WHERE IDMOVESTOQUE = 2");
    }
    Outcome init = RunTool("init --db " + url);
    EXPECT_EQ(init.status, 0);
    EXPECT_EQ(init.output,
              "filial 0001, 01/2026, lote L1: Os movimentos de 01/2026 não dão mais os valores "
              "congelados no lote L1 em 1 produto (P1): o que foi lançado depois do fechamento "
              "fica fora do custo do mês.\n"
              "  P1: Quantidade Saídas 4,0000 no lote, 0,0000 pelos movimentos (-4,0000); Valor "
              "Saídas 40,00 no lote, 0,00 pelos movimentos (-40,00); Quantidade Final 6,0000 no "
              "lote, 10,0000 pelos movimentos (+4,0000); Saldo Final 60,00 no lote, 100,00 pelos "
              "movimentos (+40,00)\n");
}

TEST(CommandLine, DemoDatabaseServedUntilSigterm) {
    TempDir dir;
    const std::string url = "sqlite:" + (dir.Path() / "company.db").string();
    Outcome init = RunTool("init --db " + url + " --demo");
    ASSERT_EQ(init.status, 0) << init.output;
    Outcome again = RunTool("init --db " + url + " --demo");
    EXPECT_EQ(again.status, 0) << again.output;
    EXPECT_NE(again.output.find("not inserted"), std::string::npos);

    std::unique_ptr<db::Database> db = db::Open(url);
    EXPECT_EQ(TextsOf(db->Query("SELECT COUNT(*), COUNT(DISTINCT CDEMPRESA) FROM FILIAL")),
              (Texts{{"3", "2"}}));
    EXPECT_GE(db->Query("SELECT COUNT(*) FROM PRODUTO")[0].Integer(0), 300);
    EXPECT_GE(db->Query("SELECT COUNT(*) FROM MOVESTOQUE")[0].Integer(0), 3000);
    const Month current = Month::Of(Date::Today());
    const Month generated = current.Previous();
    const Month posted = generated.Previous().Previous().Previous();
    EXPECT_EQ(
        TextsOf(db->Query("SELECT DTCOMPCTBL, STATUS, CDLOTE FROM LOTECTBL ORDER BY DTCOMPCTBL")),
        (Texts{{posted.FirstDay().ToIso(), "L",
                "SAI0001" + posted.FirstDay().ToIso().substr(0, 4) +
                    posted.FirstDay().ToIso().substr(5, 2)},
               {generated.FirstDay().ToIso(), "D",
                "SAI0001" + generated.FirstDay().ToIso().substr(0, 4) +
                    generated.FirstDay().ToIso().substr(5, 2)}}));
    EXPECT_TRUE(db->Query("SELECT 1 FROM MOVESTOQUE WHERE DTMOVIMENTO > ?", {Date::Today().ToIso()})
                    .empty());

    ServeProcess serve(url, dir.Path() / "serve.log");
    int port = serve.WaitForPort();
    ASSERT_NE(port, 0);
    {
        RpcClient client(port);
        proto::Result result = client.Ok(
            "GetFechamentos", {std::string("0001"), proto::Date{generated.FirstDay().ToSerial()},
                               proto::Date{generated.LastDay().ToSerial()}});
        const auto& table = std::get<proto::Table>(result.answer);
        ASSERT_GE(table.rows.size(), 200u);
        EXPECT_EQ(table.rows[0][14], proto::Cell(std::string("D")));
    }

    Outcome postedNow = RunTool("post --db " + url + " --empresa 01 --lote SAI0001" +
                                generated.FirstDay().ToIso().substr(0, 4) +
                                generated.FirstDay().ToIso().substr(5, 2));
    EXPECT_EQ(postedNow.status, 0) << postedNow.output;
    EXPECT_EQ(RunTool("post --db " + url + " --empresa 01 --lote NENHUM").status, 1);

    EXPECT_EQ(serve.Terminate(), 0);
}

}  // namespace
