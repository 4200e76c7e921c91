// The highly available set-up of deploy/ha-cluster.sh while its parts fail: clients generate
// and cancel batches, each on a branch of its own, and read closings through the application
// servers while the leader's PostgreSQL and Patroni are killed, the old leader comes back, a
// replica is killed and an etcd member is killed. Every answer must be the right one, a call
// may fail only while there is no leader and then only with the database's unavailability,
// and no acknowledged batch may be lost.
#include <gtest/gtest.h>
#include <httplib.h>

#include <dirent.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "tests/support/appserver_process.h"
#include "tests/support/batch_workload.h"
#include "tests/support/case_name.h"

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

    // Runs deploy/ha-cluster.sh with `arguments`, its output into script.log; gives its status.
    int Script(const std::string& arguments) const {
        return std::system((std::string(LVX_SOURCE_DIR) + "/deploy/ha-cluster.sh " + arguments +
                            " >>" + m_dir + "/script.log 2>&1")
                               .c_str());
    }
    // A value of cluster.env, which restarts rewrite.
    std::string Env(const std::string& name) const {
        std::ifstream env(m_dir + "/cluster.env");
        for (std::string line; std::getline(env, line);) {
            if (line.starts_with(name + "=")) {
                return line.substr(name.size() + 1);
            }
        }
        throw std::runtime_error("no " + name + " in cluster.env");
    }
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
        const int postmaster = std::stoi(Read(m_dir + "/node-" + number + "/data/postmaster.pid"));
        std::vector<int> processes{postmaster};
        if (DIR* proc = ::opendir("/proc")) {
            while (dirent* entry = ::readdir(proc)) {
                const std::string name = entry->d_name;
                if (name.find_first_not_of("0123456789") != std::string::npos) {
                    continue;
                }
                const std::string stat = Read("/proc/" + name + "/stat");
                const std::size_t after = stat.rfind(')');
                if (after != std::string::npos &&
                    std::stoi(stat.substr(stat.find(' ', after + 2) + 1)) == postmaster) {
                    processes.push_back(std::stoi(name));
                }
            }
            ::closedir(proc);
        }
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
        if (call.method != "GetFechamentos" && call.start >= replicaKill &&
            call.start < replicaBack) {
            longestReplicaWrite = std::max(longestReplicaWrite, call.end - call.start);
        }
    }
    EXPECT_LT(longestCall, kDeadline);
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

    std::cout << "cluster, " << GetParam().name << ": " << calls.size() << " calls, "
              << log.Count("GeraLote", Outcome::Ok) << " generations and "
              << log.Count("DesfasLote", Outcome::Ok) << " cancellations answered \"OK\"; leader "
              << oldLeader << " killed: first write on node " << newLeader << " after "
              << Seconds(recovered - kill) << " s, " << failed
              << " calls failed in between (the longest in " << Seconds(longestFailure)
              << " s); old leader back as a replica in " << rejoin << " s; synchronous replica "
              << replica << " killed: longest write " << Seconds(longestReplicaWrite)
              << " s; etcd member " << etcd << " killed: no change; " << report.Text() << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Layouts, Failover,
                         testing::Values(Layout{"pgbouncer", ""},
                                         Layout{"direct", "--no-pgbouncer"}),
                         CaseName{});

}  // namespace
