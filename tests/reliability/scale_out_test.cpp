// The multi-server set-up of deploy/local-cluster.sh: three application servers behind
// HAProxy on one PostgreSQL through pgbouncer in transaction mode, each server with a pool
// smaller than its workers. 32 clients mix every method and the batch races while one
// server is killed; then the batches are checked, and the throughput of three servers is
// set against one in the same run.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <fstream>
#include <map>
#include <random>
#include <thread>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"

namespace {

using namespace lvx::test;
namespace db = appserver::db;

constexpr int kClients = 32;
constexpr int kThroughputCallsPerClient = 25;
constexpr int kMixedCallsPerClient = 40;

class ScaleOut : public testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"haproxy", "pgbouncer"}) {
            if (std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) != 0) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        char folder[] = "/tmp/lvx-cluster-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_dir = folder;
        const std::string start = Script() + " start " + m_dir +
                                  " --servers 3 --pgbouncer --pool-size 6 --appserver " +
                                  AppServerExecutable() + " >" + m_dir + "/start.log 2>&1";
        ASSERT_EQ(std::system(start.c_str()), 0) << Read(m_dir + "/start.log");
        std::ifstream env(m_dir + "/cluster.env");
        for (std::string line; std::getline(env, line);) {
            const std::size_t equals = line.find('=');
            m_env[line.substr(0, equals)] = line.substr(equals + 1);
        }
        m_fixture.branches = 8;
        m_fixture.products = 30;
        m_fixture.Load(*db::Open(m_env.at("DB_URL")));
    }

    void TearDown() override {
        if (!m_dir.empty()) {
            std::system((Script() + " stop " + m_dir + " >/dev/null 2>&1").c_str());
            std::filesystem::remove_all(m_dir);
        }
    }

    static std::string Script() { return std::string(LVX_SOURCE_DIR) + "/deploy/local-cluster.sh"; }
    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Whether something accepts connections on the loopback port.
    static bool Listening(int port) {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool accepted =
            ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(sock);
        return accepted;
    }
    int Port(const std::string& name) const { return std::stoi(m_env.at(name)); }

    // Every client makes `calls` calls through `port`; `each` picks and makes call n of client
    // i. Returns the seconds it took.
    double Drive(int port, int calls, CallLog& log,
                 const std::function<Call(BatchClient&, int i, int n)>& each) {
        const Clock::time_point start = Clock::now();
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&, i] {
                BatchClient client(port, m_fixture, std::chrono::seconds(30));
                for (int n = 0; n < calls; ++n) {
                    log.Add(each(client, i, n));
                }
            });
        }
        for (std::thread& client : clients) {
            client.join();
        }
        return std::chrono::duration<double>(Clock::now() - start).count();
    }

    std::string m_dir;
    std::map<std::string, std::string> m_env;
    BatchFixture m_fixture;
};

TEST_F(ScaleOut, KillingOneServerCutsOnlyItsCallsAndLosesNoBatch) {
    // Throughput: closings and batch look-ups, first through server 1 alone, then through all
    // three, both behind HAProxy.
    auto reads = [this](BatchClient& client, int i, int n) {
        const common::Month month = m_fixture.MonthAt((i + n) % m_fixture.months);
        return n % 4 == 3 ? client.FindBatch("C" + std::to_string(i), month)
                          : client.Closing(m_fixture.Branch((i + n) % m_fixture.branches), month);
    };
    CallLog readLog;
    const double oneServer =
        Drive(Port("HAPROXY_ONE_PORT"), kThroughputCallsPerClient, readLog, reads);
    const double threeServers =
        Drive(Port("HAPROXY_PORT"), kThroughputCallsPerClient, readLog, reads);
    for (const Call& call : readLog.Calls()) {
        ASSERT_EQ(call.outcome, Outcome::Ok) << call.method << ": " << call.detail;
    }

    // Every method and the batch races, with server 2 killed half-way through.
    std::atomic<int> done{0};
    std::atomic<bool> killed{false};
    Clock::time_point beforeKill, afterKill;
    CallLog log;
    std::thread killer([&] {
        while (done < kClients * kMixedCallsPerClient / 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const int pid = std::stoi(m_env.at("SERVER_2_PID"));
        beforeKill = Clock::now();
        ::kill(pid, SIGKILL);
        // The process ends, and its sockets close, a moment after the signal: the server is
        // gone once its port refuses connections.
        while (Listening(Port("SERVER_2_PORT"))) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        afterKill = Clock::now();
        killed = true;
    });
    const double mixed = Drive(
        Port("HAPROXY_PORT"), kMixedCallsPerClient, log, [&](BatchClient& client, int i, int n) {
            std::minstd_rand random(static_cast<unsigned>(i * 1000 + n));
            const std::string branch = m_fixture.Branch(
                static_cast<int>(random() % static_cast<unsigned>(m_fixture.branches)));
            const common::Month month = m_fixture.MonthAt(
                static_cast<int>(random() % static_cast<unsigned>(m_fixture.months)));
            // Half the generations share a few codes: they race across branches too.
            const std::string code = random() % 2
                                         ? "S" + std::to_string(random() % 4)
                                         : "U" + std::to_string(i) + "-" + std::to_string(n);
            Call call;
            switch (random() % 8) {
                case 0:
                case 1:
                case 2:
                    call = client.Generate(branch, month, code);
                    break;
                case 3:
                    call = client.Cancel(branch, month);
                    break;
                case 4:
                    call = client.FindBatch(code, month);
                    break;
                default:
                    call = client.Closing(branch, month);
            }
            ++done;
            return call;
        });
    killer.join();
    ASSERT_TRUE(killed);

    int inFlight = 0;
    int cut = 0;
    for (const Call& call : log.Calls()) {
        const bool underWay = call.start <= afterKill && call.end >= beforeKill;
        inFlight += underWay;
        if (call.outcome == Outcome::Cut) {
            ++cut;
            // Only a call under way on the killed server may fail, and it fails with the
            // proxy's error or a closed connection, not a wrong answer or a hang.
            EXPECT_TRUE(underWay)
                << call.method << " failed outside the kill: " << call.detail << ", started "
                << std::chrono::duration_cast<std::chrono::milliseconds>(call.start - afterKill)
                       .count()
                << " ms after it, took "
                << std::chrono::duration_cast<std::chrono::milliseconds>(call.end - call.start)
                       .count()
                << " ms";
        } else {
            EXPECT_TRUE(call.outcome == Outcome::Ok || call.outcome == Outcome::Refused)
                << call.method << " " << call.branch << " " << call.code << ": "
                << OutcomeName(call.outcome) << " " << call.detail;
        }
    }
    IntegrityReport report = CheckBatches(*db::Open(m_env.at("DB_URL")), m_fixture, log.Calls());
    EXPECT_TRUE(report.Ok()) << report.Text();

    const int reads_per_run = kClients * kThroughputCallsPerClient;
    std::cout << "scale-out: " << reads_per_run << " reads by " << kClients
              << " clients: " << static_cast<int>(reads_per_run / oneServer)
              << " calls/s on 1 server, " << static_cast<int>(reads_per_run / threeServers)
              << " calls/s on 3 servers (x" << oneServer / threeServers << ")\n"
              << "scale-out: " << log.Calls().size() << " mixed calls in " << mixed << " s, "
              << log.Count("GeraLote", Outcome::Ok) << " generations and "
              << log.Count("DesfasLote", Outcome::Ok) << " cancellations answered \"OK\"; "
              << inFlight << " calls under way at the kill, " << cut << " of them cut; "
              << report.Text() << std::endl;
}

}  // namespace
