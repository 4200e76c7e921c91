// The highly available set-up of deploy/ha-cluster.sh while its parts fail: clients generate
// and cancel batches, each on a branch of its own, and read closings through the application
// servers while the leader's PostgreSQL and Patroni are killed, the old leader comes back, a
// replica is killed and an etcd member is killed. Every answer must be the right one, a call
// may fail only while there is no leader and then only with the database's unavailability,
// and no acknowledged batch may be lost.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"
#include "tests/support/case_name.h"
#include "tests/support/ha_cluster.h"

namespace {

using namespace lvx::test;
using namespace std::chrono_literals;
namespace db = appserver::db;

constexpr int kClients = 4;
// What a client waits for an answer at most: no call may take this long.
constexpr auto kDeadline = 15s;
const std::string kUnavailable = "Banco de dados indisponível. Tente novamente.";

double Seconds(Clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

std::string Read(const std::string& file) {
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Waits until `done` holds, up to `limit`; gives whether it did.
bool WaitFor(Clock::duration limit, const std::function<bool()>& done) {
    const Clock::time_point until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(100ms);
    }
    return true;
}

// A client on one branch and month: it generates the month's batch, reads the closing,
// cancels the batch, reads again, and so on. It knows which answer each call must get. After
// a call that failed it does not know whether the batch is there, only which ones it may be;
// the next generation tells ("OK", or refused because one of those is there).
class BranchClient {
public:
    BranchClient(int port, const BatchFixture& fixture, int index)
        : m_client(port, fixture, std::chrono::duration_cast<std::chrono::seconds>(kDeadline)),
          m_branch(fixture.Branch(index)),
          m_month(fixture.MonthAt(index % fixture.months)),
          m_prefix("F" + std::to_string(index) + "-") {}

    // The next call; a wrong answer is added to `wrong`.
    Call Next(std::vector<std::string>& wrong) {
        if (m_step++ % 2 == 1) {
            Call call = m_client.Closing(m_branch, m_month);
            Expect(call, wrong);
            return call;
        }
        if (m_sure && !m_mayBeLive.empty()) {
            Call call = m_client.Cancel(m_branch, m_month);
            Expect(call, wrong);
            if (call.outcome == Outcome::Ok) {
                m_mayBeLive.clear();
            } else {
                m_sure = false;
            }
            return call;
        }
        const std::string code = m_prefix + std::to_string(m_step);
        Call call = m_client.Generate(m_branch, m_month, code);
        for (const std::string& earlier : m_mayBeLive) {
            if (!m_sure && call.outcome == Outcome::Refused &&
                call.detail.starts_with("Já existe o Lote Contábil " + earlier + " ")) {
                m_mayBeLive = {earlier};
                m_sure = true;
                return call;
            }
        }
        Expect(call, wrong);
        if (call.outcome == Outcome::Ok) {
            m_mayBeLive = {code};
            m_sure = true;
        } else {
            m_mayBeLive.insert(code);
            m_sure = false;
        }
        return call;
    }

private:
    // "OK" or the data; else the database's unavailability.
    void Expect(const Call& call, std::vector<std::string>& wrong) const {
        const bool unavailable = call.outcome == Outcome::Failed && call.detail == kUnavailable;
        if (call.outcome != Outcome::Ok && !unavailable) {
            wrong.push_back(call.method + " " + m_branch + ": " + OutcomeName(call.outcome) + " " +
                            call.detail);
        }
    }

    BatchClient m_client;
    std::string m_branch;
    common::Month m_month;
    std::string m_prefix;
    int m_step = 0;
    // The live batch when sure (none when empty); else the ones that may be live, or none.
    std::set<std::string> m_mayBeLive;
    bool m_sure = true;
};

// kClients BranchClients calling through `port` until stopped, each on a thread of its own.
class Clients {
public:
    Clients(int port, const BatchFixture& fixture) {
        for (int i = 0; i < kClients; ++i) {
            m_threads.emplace_back([this, port, &fixture, i] {
                BranchClient client(port, fixture, i);
                std::vector<std::string> wrong;
                while (!m_stop) {
                    Call call = client.Next(wrong);
                    const bool failed = call.outcome != Outcome::Ok;
                    m_log.Add(std::move(call));
                    std::this_thread::sleep_for(failed ? 100ms : 10ms);
                }
                std::lock_guard lock(m_mutex);
                m_wrong.insert(m_wrong.end(), wrong.begin(), wrong.end());
            });
        }
    }
    ~Clients() { Stop(); }

    const CallLog& Log() const { return m_log; }
    // Ends the calls; gives the wrong answers.
    std::vector<std::string> Stop() {
        m_stop = true;
        for (std::thread& thread : m_threads) {
            if (thread.joinable()) {
                thread.join();
            }
        }
        return m_wrong;
    }

private:
    CallLog m_log;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<std::string> m_wrong;
    std::vector<std::thread> m_threads;
};

// How the application servers reach the leader: through pgbouncer, or straight through
// HAProxy, where their own pools meet the connections the failover ended.
struct Layout {
    std::string name;
    std::string options;
};

class Failover : public testing::TestWithParam<Layout> {
protected:
    void SetUp() override {
        if (std::getenv("LVX_CLUSTER_TESTS") == nullptr) {
            GTEST_SKIP() << "the cluster tests run with ./test --cluster (LVX_CLUSTER_TESTS=1)";
        }
        for (const char* program : {"patroni", "etcd", "haproxy", "pgbouncer", "curl"}) {
            if (std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) != 0) {
                GTEST_SKIP() << program << " is not installed";
            }
        }
        char folder[] = "/tmp/lvx-ha-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        m_dir = folder;
        const Clock::time_point start = Clock::now();
        ASSERT_EQ(Script("start " + m_dir + " --servers 2 " + GetParam().options + " --appserver " +
                         AppServerExecutable()),
                  0)
            << Read(m_dir + "/script.log");
        m_startSeconds = Seconds(Clock::now() - start);
        m_fixture.branches = kClients;
        m_fixture.Load(*db::Open(Env("DB_URL")));
    }

    void TearDown() override {
        if (m_dir.empty()) {
            return;
        }
        const Clock::time_point start = Clock::now();
        Script("stop " + m_dir);
        std::cout << "cluster: started in " << m_startSeconds << " s, stopped in "
                  << Seconds(Clock::now() - start) << " s" << std::endl;
        if (HasFailure()) {
            std::cout << "cluster: logs kept in " << m_dir << std::endl;
        } else {
            std::filesystem::remove_all(m_dir);
        }
    }

    int Script(const std::string& arguments) const { return HaClusterScript(m_dir, arguments); }
    std::string Env(const std::string& name) const { return ClusterEnv(m_dir, name); }
    int Port(const std::string& name) const { return std::stoi(Env(name)); }

    // The HTTP status of Patroni's check `path` on node i; 0 when it does not answer.
    int Check(int node, const std::string& path) const {
        httplib::Client rest("127.0.0.1", Port("PATRONI_" + std::to_string(node) + "_PORT"));
        rest.set_connection_timeout(1s);
        rest.set_read_timeout(2s);
        httplib::Result result = rest.Get(path);
        return result ? result->status : 0;
    }
    // The node that passes `path` ("/primary", "/sync"); 0 when none does.
    int NodeThatPasses(const std::string& path) const {
        for (int node = 1; node <= 3; ++node) {
            if (Check(node, path) == 200) {
                return node;
            }
        }
        return 0;
    }

    // SIGKILL to Patroni of `node` and then to its PostgreSQL, every process of it, as when
    // the machine fails.
    void KillNode(int node) const {
        const std::string number = std::to_string(node);
        std::vector<int> processes = NodeProcesses(node, "");
        processes.insert(processes.begin(),
                         std::stoi(Read(m_dir + "/node-" + number + "/data/postmaster.pid")));
        processes.insert(processes.begin(), std::stoi(Env("PATRONI_" + number + "_PID")));
        for (int pid : processes) {
            ::kill(pid, SIGKILL);
        }
        // Dying takes a moment: a call may still commit on the node meanwhile.
        for (int pid : processes) {
            WaitFor(10s, [pid] { return !Running(pid); });
        }
    }
    // An ended process that nobody has reaped yet counts as ended.
    static bool Running(int pid) {
        const std::string stat = Read("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t after = stat.rfind(')');
        return after != std::string::npos && stat.compare(after + 2, 1, "Z") != 0;
    }

    // The etcd member that leads etcd's own quorum.
    int EtcdLeader() const {
        const std::regex member(R"re("member_id":"(\d+)")re");
        const std::regex leader(R"re("leader":"(\d+)")re");
        for (int i = 1; i <= 3; ++i) {
            httplib::Client etcd("127.0.0.1", Port("ETCD_" + std::to_string(i) + "_PORT"));
            httplib::Result status = etcd.Post("/v3/maintenance/status", "{}", "application/json");
            std::smatch m, l;
            if (status && std::regex_search(status->body, m, member) &&
                std::regex_search(status->body, l, leader) && m[1] == l[1]) {
                return i;
            }
        }
        return 0;
    }

    // The batches in node i's own database, straight, not through HAProxy.
    std::string BatchCount(int node) const {
        return std::string(db::Open("postgresql://lvx@127.0.0.1:" +
                                    Env("PG_" + std::to_string(node) + "_PORT") + "/lvx")
                               ->Query("SELECT COUNT(*) FROM LOTECTBL")[0]
                               .Text(0));
    }

    // A sample of application server i's GET /metrics: `series` as written there, name and
    // labels; nothing when the server does not show it.
    std::optional<double> Metric(int server, const std::string& series) const {
        httplib::Client client("127.0.0.1", Port("SERVER_" + std::to_string(server) + "_PORT"));
        client.set_read_timeout(5s);
        httplib::Result result = client.Get("/metrics");
        if (!result) {
            return std::nullopt;
        }
        std::istringstream lines(result->body);
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(series + " ")) {
                return std::stod(line.substr(series.size() + 1));
            }
        }
        return std::nullopt;
    }
    // The reads both application servers ran on the replicas or on the leader.
    double ReadsOn(const std::string& where) const {
        const std::string series = "lvx_db_reads_total{served_by=\"" + where + "\"}";
        return Metric(1, series).value_or(0) + Metric(2, series).value_or(0);
    }

    // Whether the database HAProxy's read port sends connections to node i.
    bool Reads(int node) const {
        httplib::Client stats("127.0.0.1", Port("DB_HAPROXY_STATS_PORT"));
        stats.set_url_encode(false);  // the ';' of ";csv" must stay as it is
        httplib::Result result = stats.Get("/;csv");
        const std::string prefix = "replicas,node" + std::to_string(node) + ",";
        std::istringstream lines(result ? result->body : "");
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with(prefix)) {
                return line.find(",UP,") != std::string::npos;
            }
        }
        return false;
    }

    // The processes whose parent is node i's postmaster and whose command line holds `what`.
    std::vector<int> NodeProcesses(int node, const std::string& what) const {
        const int postmaster =
            std::stoi(Read(m_dir + "/node-" + std::to_string(node) + "/data/postmaster.pid"));
        std::vector<int> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) {
                continue;
            }
            const std::string stat = Read(entry.path() / "stat");
            const std::size_t after = stat.rfind(')');
            if (after != std::string::npos &&
                std::stoi(stat.substr(stat.find(' ', after + 2) + 1)) == postmaster &&
                Read(entry.path() / "cmdline").find(what) != std::string::npos) {
                found.push_back(std::stoi(name));
            }
        }
        return found;
    }

    std::string m_dir;
    double m_startSeconds = 0;
    BatchFixture m_fixture;
};

TEST_P(Failover, NoAcknowledgedBatchIsLostAndCallsFailOnlyWhileThereIsNoLeader) {
    Clients clients(Port("HAPROXY_PORT"), m_fixture);
    const CallLog& log = clients.Log();
    // The first write "OK" of a call that started after `since`, if there is one yet.
    auto firstWrite = [&](Clock::time_point since) -> std::optional<Clock::time_point> {
        std::optional<Clock::time_point> first;
        for (const Call& call : log.Calls()) {
            if (call.method != "GetFechamentos" && call.outcome == Outcome::Ok &&
                call.start >= since && (!first || call.end < *first)) {
                first = call.end;
            }
        }
        return first;
    };
    std::this_thread::sleep_for(2s);

    // The leader fails: a replica takes over and the writes come back.
    const int oldLeader = NodeThatPasses("/primary");
    ASSERT_NE(oldLeader, 0);
    const Clock::time_point kill = Clock::now();
    KillNode(oldLeader);
    const Clock::time_point killed = Clock::now();
    ASSERT_TRUE(WaitFor(60s, [&] { return firstWrite(killed).has_value(); }))
        << "no write succeeded within 60 s of the leader's end";
    const Clock::time_point recovered = *firstWrite(killed);
    int newLeader = 0;
    ASSERT_TRUE(WaitFor(10s, [&] { return (newLeader = NodeThatPasses("/primary")) != 0; }));
    EXPECT_NE(newLeader, oldLeader);
    std::this_thread::sleep_for(2s);

    // The old leader's Patroni starts again: the node comes back as a replica.
    const Clock::time_point restart = Clock::now();
    ASSERT_EQ(Script("restart " + m_dir + " patroni " + std::to_string(oldLeader)), 0);
    EXPECT_TRUE(WaitFor(60s, [&] { return Check(oldLeader, "/replica") == 200; }))
        << "the old leader did not come back as a replica";
    const double rejoin = Seconds(Clock::now() - restart);
    ASSERT_TRUE(WaitFor(30s, [&] { return NodeThatPasses("/sync") != 0; }));

    // The synchronous replica fails: the leader goes on with the other one; reads through the
    // read port go on.
    const int replica = NodeThatPasses("/sync");
    const Clock::time_point replicaKill = Clock::now();
    KillNode(replica);
    std::this_thread::sleep_for(3s);
    const std::string readPort = "postgresql://lvx@127.0.0.1:" + Env("DB_READ_PORT") + "/lvx";
    EXPECT_EQ(db::Open(readPort)->Query("SELECT pg_is_in_recovery()")[0].Text(0), "t");
    ASSERT_EQ(Script("restart " + m_dir + " patroni " + std::to_string(replica)), 0);
    EXPECT_TRUE(WaitFor(60s, [&] { return Check(replica, "/replica") == 200; }));
    const Clock::time_point replicaBack = Clock::now();

    // etcd's own leader fails: two members keep the quorum, and nothing changes.
    const int etcd = EtcdLeader();
    ASSERT_NE(etcd, 0);
    ::kill(std::stoi(Env("ETCD_" + std::to_string(etcd) + "_PID")), SIGKILL);
    std::this_thread::sleep_for(10s);
    EXPECT_EQ(NodeThatPasses("/primary"), newLeader) << "the leader changed with one etcd member";
    ASSERT_EQ(Script("restart " + m_dir + " etcd " + std::to_string(etcd)), 0);

    for (const std::string& answer : clients.Stop()) {
        ADD_FAILURE() << "wrong answer: " << answer;
    }

    // Calls fail only between the leader's end and the first write on the new one, and none
    // takes as long as its deadline.
    std::vector<Call> calls = log.Calls();
    int failed = 0;
    std::vector<std::string> outOfPlace;
    Clock::duration longestCall{}, longestFailure{}, longestReplicaWrite{};
    int readsWithoutReplica = 0;
    for (Call& call : calls) {
        longestCall = std::max(longestCall, call.end - call.start);
        if (call.outcome == Outcome::Failed || call.outcome == Outcome::Cut) {
            ++failed;
            longestFailure = std::max(longestFailure, call.end - call.start);
            if (call.end < kill || call.start > recovered) {
                outOfPlace.push_back(call.method + " " +
                                     std::to_string(Seconds(call.start - kill)) +
                                     " s after the leader's kill: " + call.detail);
            }
            // Its outcome is unknown: as for a call cut short, the batch may be there or not.
            call.outcome = Outcome::Cut;
        }
        if (call.start >= replicaKill && call.start < replicaBack) {
            if (call.method != "GetFechamentos") {
                longestReplicaWrite = std::max(longestReplicaWrite, call.end - call.start);
            } else if (call.outcome == Outcome::Ok) {
                ++readsWithoutReplica;
            }
        }
    }
    EXPECT_LT(longestCall, kDeadline);
    EXPECT_GT(readsWithoutReplica, 0) << "no closing read while a replica was down";
    EXPECT_TRUE(outOfPlace.empty())
        << outOfPlace.size() << " calls failed with a leader, first " << outOfPlace.front();
    // Every node holds every batch: the old leader, back as a replica, too.
    int leader = 0;
    ASSERT_TRUE(WaitFor(30s, [&] { return (leader = NodeThatPasses("/primary")) != 0; }));
    const std::string batches = BatchCount(leader);
    for (int node = 1; node <= 3; ++node) {
        EXPECT_TRUE(WaitFor(10s, [&] { return BatchCount(node) == batches; }))
            << "node " << node << " has " << BatchCount(node) << " batches, the leader " << batches;
    }
    IntegrityReport report = CheckBatches(*db::Open(Env("DB_URL")), m_fixture, calls);
    EXPECT_TRUE(report.Ok()) << report.Text();
    const double replicaReads = ReadsOn("replica");
    EXPECT_GT(replicaReads, 0) << "no read ran on a replica";

    std::cout << "cluster, " << GetParam().name << ": " << calls.size() << " calls, "
              << log.Count("GeraLote", Outcome::Ok) << " generations and "
              << log.Count("DesfasLote", Outcome::Ok) << " cancellations answered \"OK\"; leader "
              << oldLeader << " killed: first write on node " << newLeader << " after "
              << Seconds(recovered - kill) << " s, " << failed
              << " calls failed in between (the longest in " << Seconds(longestFailure)
              << " s); old leader back as a replica in " << rejoin << " s; synchronous replica "
              << replica << " killed: longest write " << Seconds(longestReplicaWrite) << " s, "
              << readsWithoutReplica << " closings read meanwhile; etcd member " << etcd
              << " killed: no change; " << replicaReads << " reads on replicas; " << report.Text()
              << std::endl;
}

// Reads on the replicas, a bound on their lag in bytes that the test's writes pass easily.
class Replicas : public Failover {};
constexpr std::int64_t kMaxLag = 1 << 20;

// A write acknowledged through one server is seen at once by a read through the other, on a
// replica; a replica whose stream of WAL stalls (its walreceiver stopped, as a network that
// stops carrying its packets) shows its lag in /metrics and leaves the reads, which go on.
TEST_P(Replicas, ReadsSeeEveryAcknowledgedWriteAndLeaveAStalledReplica) {
    BatchClient first(Port("SERVER_1_PORT"), m_fixture, 15s);
    BatchClient second(Port("SERVER_2_PORT"), m_fixture, 15s);
    // Generated through one server, read through the other, cancelled there, read through the
    // first again; `rounds` times, each on the next branch.
    auto writeThenRead = [&](int rounds, const std::string& prefix) {
        std::vector<std::string> wrong;
        for (int round = 0; round < rounds; ++round) {
            const std::string branch = m_fixture.Branch(round % kClients);
            const common::Month month = m_fixture.MonthAt(round % m_fixture.months);
            const std::string code = prefix + std::to_string(round);
            BatchClient& writer = round % 2 == 0 ? first : second;
            BatchClient& reader = round % 2 == 0 ? second : first;
            const Call generated = writer.Generate(branch, month, code);
            const Call shown = reader.Closing(branch, month);
            const Call cancelled = reader.Cancel(branch, month);
            const Call gone = writer.Closing(branch, month);
            if (generated.outcome != Outcome::Ok || cancelled.outcome != Outcome::Ok ||
                shown.batch != code || !gone.batch.empty()) {
                wrong.push_back(code + ": generated " + generated.detail + ", read \"" +
                                shown.batch + "\", cancelled " + cancelled.detail +
                                ", read again \"" + gone.batch + "\"");
            }
        }
        return wrong;
    };

    for (const std::string& fault : writeThenRead(100, "R")) {
        ADD_FAILURE() << "a read missed the write before it: " << fault;
    }
    // 200 closings: the replicas keep up on loopback, so most of them run there. The server
    // renders /metrics at most once a second: the counts may come a second late.
    EXPECT_TRUE(WaitFor(3s, [&] { return ReadsOn("replica") > 100; }))
        << "reads on the replicas: " << ReadsOn("replica");
    const double onReplicas = ReadsOn("replica");
    // The closings of later months after a cancellation sum earlier months: the balances worth
    // keeping went to the leader.
    EXPECT_TRUE(WaitFor(10s, [&] {
        return db::Open(Env("DB_URL"))
                   ->Query("SELECT COUNT(*) FROM SALDOSGUARDADOS")[0]
                   .Integer(0) > 0;
    })) << "no balances kept";

    // Replay stopped on both replicas (their startup process; Patroni would resume a replay
    // merely paused): they receive every write but show none, so each read waits for them,
    // gives up and runs on the leader.
    std::vector<int> startup;
    for (int node = 1; node <= 3; ++node) {
        if (Check(node, "/replica") == 200) {
            for (int pid : NodeProcesses(node, "startup")) {
                startup.push_back(pid);
            }
        }
    }
    ASSERT_EQ(startup.size(), 2u);
    for (int pid : startup) {
        ::kill(pid, SIGSTOP);
    }
    const double onLeader = ReadsOn("leader");
    std::vector<std::string> faults = writeThenRead(5, "P");
    for (int pid : startup) {
        ::kill(pid, SIGCONT);
    }
    for (const std::string& fault : faults) {
        ADD_FAILURE() << "with replay stopped, a read missed the write before it: " << fault;
    }
    EXPECT_TRUE(WaitFor(3s, [&] { return ReadsOn("leader") - onLeader == 10; }))
        << "reads on the leader while the replicas were behind: " << ReadsOn("leader") - onLeader;

    // The replica that is not synchronous, so that the commits do not wait for it.
    int stalled = 0;
    for (int node = 1; node <= 3; ++node) {
        if (Check(node, "/replica") == 200 && Check(node, "/sync") != 200) {
            stalled = node;
        }
    }
    ASSERT_NE(stalled, 0);
    ASSERT_TRUE(Reads(stalled));
    const std::vector<int> receiver = NodeProcesses(stalled, "walreceiver");
    ASSERT_EQ(receiver.size(), 1u);
    ::kill(receiver[0], SIGSTOP);
    struct Resume {
        int pid;
        ~Resume() { ::kill(pid, SIGCONT); }
    } resume{receiver[0]};
    const Clock::time_point stall = Clock::now();
    const std::string series =
        "lvx_db_replica_lag_bytes{replica=\"node" + std::to_string(stalled) + "\"}";
    // Some megabytes of WAL, more than the bound.
    db::Open(Env("DB_URL"))
        ->ExecScript(
            "CREATE TABLE WALFILL AS SELECT generate_series(1, 200000) AS N;"
            " DROP TABLE WALFILL");
    EXPECT_TRUE(WaitFor(20s, [&] { return Metric(1, series).value_or(0) > kMaxLag; }))
        << series << " " << Metric(1, series).value_or(-1);
    const double lagShown = Seconds(Clock::now() - stall);
    EXPECT_TRUE(WaitFor(20s, [&] { return !Reads(stalled); }))
        << "node " << stalled << " still takes reads";
    const double left = Seconds(Clock::now() - stall);
    const double before = ReadsOn("replica");
    for (const std::string& fault : writeThenRead(40, "S")) {
        ADD_FAILURE() << "with node " << stalled << " stalled, a read missed a write: " << fault;
    }
    EXPECT_TRUE(WaitFor(3s, [&] { return ReadsOn("replica") - before > 40; }))
        << "reads on the other replica: " << ReadsOn("replica") - before;

    ::kill(receiver[0], SIGCONT);
    EXPECT_TRUE(WaitFor(30s, [&] { return Reads(stalled); }))
        << "node " << stalled << " did not take reads again";
    EXPECT_TRUE(WaitFor(10s, [&] { return Metric(1, series).value_or(-1) == 0; }));
    std::cout << "replicas: " << onReplicas
              << " of 200 reads right after a write on replicas; node " << stalled
              << "'s walreceiver stopped: its lag past " << kMaxLag << " bytes in /metrics after "
              << lagShown << " s, out of the reads after " << left << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Bound, Replicas,
                         testing::Values(Layout{"pgbouncer",
                                                "--max-replica-lag " + std::to_string(kMaxLag)}),
                         CaseName{});

INSTANTIATE_TEST_SUITE_P(Layouts, Failover,
                         testing::Values(Layout{"pgbouncer", ""},
                                         Layout{"direct", "--no-pgbouncer"}),
                         CaseName{});

}  // namespace
