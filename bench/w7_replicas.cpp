// W7: closings per second with 1, 2 and 3 application servers reading on the two replicas of
// deploy/ha-cluster.sh, against one server on the leader alone, on the same cluster and data
// in the same rounds. Each server has the same few worker threads, as a machine of its own
// would bound it; the clients are the same in every round. Every answer must be byte for
// byte the reference server's answer to the same call.
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "appserver/db/database.h"
#include "bench/harness.h"
#include "common/calendar.h"
#include "protocol/rpc.h"
#include "tests/support/appserver_process.h"
#include "tests/support/ha_cluster.h"

namespace {

namespace db = appserver::db;
using common::Date;
using common::Month;
using Clock = std::chrono::steady_clock;

constexpr const char* kWorkload = "W7";
constexpr const char* kObjectPath = "/rpc/Lvx47520.rdmFechaCustMedCtbl";
constexpr int kServers = 3;
// Worker threads of each server: what one machine of its own serves at once.
constexpr int kThreads = 2;
// Enough calls under way for three servers' threads, and a call waiting behind each.
constexpr int kClients = 2 * kThreads * kServers;
constexpr Month kFirstMonth{2026, 1};

struct Shape {
    int branches;
    int months;
    int products;
    std::chrono::milliseconds perRound;  // of each side of a round
};

Shape ShapeOf(bench::Size size) {
    switch (size) {
        case bench::Size::Tiny:
            return {2, 3, 20, std::chrono::milliseconds(300)};
        case bench::Size::Quick:
            return {4, 3, 500, std::chrono::milliseconds(1000)};
        case bench::Size::Full:
            return {4, 3, 5000, std::chrono::milliseconds(2000)};
    }
    return {};
}

std::string BranchCode(int branch) {
    return std::to_string(1001 + branch);
}

// deploy/ha-cluster.sh with the database part alone, stopped and removed when destroyed.
class Cluster final {
public:
    explicit Cluster(const std::string& appserver) {
        char folder[] = "/tmp/lvx-w7-XXXXXX";
        if (::mkdtemp(folder) == nullptr) {
            throw std::runtime_error("cannot create a folder for the cluster");
        }
        m_dir = folder;
        if (lvx::test::HaClusterScript(
                m_dir, "start " + m_dir + " --servers 0 --no-pgbouncer --appserver " + appserver) !=
            0) {
            lvx::test::HaClusterScript(m_dir, "stop " + m_dir);
            throw std::runtime_error("deploy/ha-cluster.sh did not start; see " + m_dir +
                                     "/script.log");
        }
        m_started = true;
    }
    ~Cluster() {
        if (m_started) {
            lvx::test::HaClusterScript(m_dir, "stop " + m_dir);
            std::filesystem::remove_all(m_dir);
        }
    }
    Cluster(const Cluster&) = delete;
    Cluster& operator=(const Cluster&) = delete;

    std::string Env(const std::string& name) const { return lvx::test::ClusterEnv(m_dir, name); }

private:
    std::string m_dir;
    bool m_started = false;
};

// What the cluster needs; empty when it is all there.
std::string MissingProgram() {
    for (const char* program : {"patroni", "etcd", "haproxy", "curl", "psql"}) {
        if (std::system(("command -v " + std::string(program) + " >/dev/null").c_str()) != 0) {
            return program;
        }
    }
    return {};
}

// Branches of one company, each with the same products moving in and out every month.
void Load(db::Database& db, const Shape& shape) {
    db::Transaction transaction(db, db::TransactionKind::Write);
    for (int b = 0; b < shape.branches; ++b) {
        db.Execute("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDEMPRESA) VALUES (?, ?, '01')",
                   {BranchCode(b), "Filial " + BranchCode(b)});
    }
    int next = 0;
    db.InsertRows("PRODUTO", {"CDPRODUTO", "NMPRODUTO"}, [&](db::Params& row) {
        if (next == shape.products) {
            return false;
        }
        row = {"P" + std::to_string(next), "Produto " + std::to_string(shape.products - next)};
        ++next;
        return true;
    });
    std::int64_t movement = 0;
    const std::int64_t movements = 2LL * shape.branches * shape.months * shape.products;
    db.InsertRows(
        "MOVESTOQUE",
        {"CDFILIAL", "CDPRODUTO", "DTMOVIMENTO", "TPMOVIMENTO", "QTMOVIMENTO", "VRMOVIMENTO"},
        [&](db::Params& row) {
            if (movement == movements) {
                return false;
            }
            const std::int64_t product = movement / 2 % shape.products;
            const std::int64_t month = movement / 2 / shape.products % shape.months;
            const std::int64_t branch = movement / 2 / shape.products / shape.months;
            const bool in = movement % 2 == 0;
            Month when = kFirstMonth;
            for (std::int64_t m = 0; m < month; ++m) {
                when = when.Next();
            }
            row = {BranchCode(static_cast<int>(branch)),
                   "P" + std::to_string(product),
                   Date{when.year, when.month, in ? 2 : 20}.ToIso(),
                   std::string(in ? "E" : "S"),
                   std::to_string(in ? 3 + product % 7 : 1 + product % 3),
                   std::string(in ? std::to_string(10 + product % 90) + ".25" : "0")};
            ++movement;
            return true;
        });
    transaction.Commit();
}

// GetFechamentos of every branch and month, each with the same id, so that the answers to
// the same call are the same bytes.
std::vector<std::string> ClosingRequests(const Shape& shape) {
    std::vector<std::string> bodies;
    for (int b = 0; b < shape.branches; ++b) {
        Month month = kFirstMonth;
        for (int m = 0; m < shape.months; ++m, month = month.Next()) {
            bodies.push_back(
                proto::EncodeRequest({1,
                                      "GetFechamentos",
                                      {BranchCode(b), proto::Date{month.FirstDay().ToSerial()},
                                       proto::Date{month.LastDay().ToSerial()}}}));
        }
    }
    return bodies;
}

std::string Post(httplib::Client& client, const std::string& body) {
    httplib::Result result = client.Post(kObjectPath, body, "application/json");
    if (!result || result->status != 200) {
        throw std::runtime_error("GetFechamentos failed: " +
                                 (result ? "HTTP " + std::to_string(result->status)
                                         : httplib::to_string(result.error())));
    }
    return result->body;
}

// The clients calling through `ports` (client i on port i modulo their number) for `length`,
// every answer compared with the reference's; gives the closings per second.
double ClosingsPerSecond(const std::vector<int>& ports, const std::vector<std::string>& requests,
                         const std::vector<std::string>& answers,
                         std::chrono::milliseconds length) {
    std::atomic<std::int64_t> closings{0};
    std::mutex mutex;
    std::string wrong;
    const Clock::time_point start = Clock::now();
    const Clock::time_point until = start + length;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&, i] {
            try {
                httplib::Client client("127.0.0.1", ports[i % ports.size()]);
                client.set_keep_alive(true);
                client.set_tcp_nodelay(true);
                client.set_read_timeout(std::chrono::seconds(30));
                for (std::size_t call = i; Clock::now() < until; ++call) {
                    const std::size_t which = call % requests.size();
                    if (Post(client, requests[which]) != answers[which]) {
                        throw std::runtime_error("closing " + std::to_string(which) +
                                                 " differs from the reference's");
                    }
                    ++closings;
                }
            } catch (const std::exception& error) {
                std::lock_guard lock(mutex);
                wrong = error.what();
            }
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    if (!wrong.empty()) {
        throw std::runtime_error(wrong);
    }
    return static_cast<double>(closings) /
           std::chrono::duration<double>(Clock::now() - start).count();
}

// A counter of the server's GET /metrics, 0 when it shows none.
double Counter(int port, const std::string& series) {
    httplib::Client client("127.0.0.1", port);
    httplib::Result result = client.Get("/metrics");
    const std::size_t at = result ? result->body.find(series + " ") : std::string::npos;
    return at == std::string::npos ? 0 : std::stod(result->body.substr(at + series.size() + 1));
}

void Run(const bench::Options& options) {
    if (const std::string missing = MissingProgram(); !missing.empty()) {
        bench::Note("W7 skipped: " + missing +
                    " is not installed (scripts/install-deps.sh --test)");
        return;
    }
    const Shape shape = ShapeOf(options.size);
    const std::string appserver = lvx::test::AppServerExecutable();
    bench::Note("W7: starting the cluster");
    Cluster cluster(appserver);
    const std::string leader = cluster.Env("DB_URL");
    Load(*db::Open(leader), shape);

    const std::vector<std::string> server = {"--threads",   std::to_string(kThreads),
                                             "--loops",     "1",
                                             "--pool-size", std::to_string(kThreads)};
    lvx::test::AppServerProcess reference(appserver, leader, server);
    reference.Start();
    std::vector<std::unique_ptr<lvx::test::AppServerProcess>> servers;
    for (int i = 0; i < kServers; ++i) {
        std::vector<std::string> reading = server;
        reading.insert(reading.end(), {"--read-db", cluster.Env("DB_READ_URL")});
        servers.push_back(
            std::make_unique<lvx::test::AppServerProcess>(appserver, leader, reading));
        servers.back()->Start();
    }

    // Twice each: the first closings keep the balances that the later ones start from.
    const std::vector<std::string> requests = ClosingRequests(shape);
    std::vector<std::string> answers;
    httplib::Client client("127.0.0.1", reference.Port());
    for (int pass = 0; pass < 2; ++pass) {
        answers.clear();
        for (const std::string& request : requests) {
            answers.push_back(Post(client, request));
        }
    }
    for (const auto& each : servers) {
        ClosingsPerSecond({each->Port()}, requests, answers, shape.perRound);
    }

    std::vector<int> ports;
    for (int count = 1; count <= kServers; ++count) {
        ports.push_back(servers[count - 1]->Port());
        const auto [measured, referenceRate] = bench::Interleaved(
            options.rounds,
            [&] { return ClosingsPerSecond(ports, requests, answers, shape.perRound); },
            [&] {
                return ClosingsPerSecond({reference.Port()}, requests, answers, shape.perRound);
            });
        bench::PrintRow(kWorkload,
                        "GetFechamentos per second, " + std::to_string(count) +
                            (count == 1 ? " server" : " servers") +
                            " reading on 2 replicas, against 1 server on the leader alone",
                        measured, referenceRate, "/s", bench::Target::AtLeast(0.8 * count));
    }
    double onReplicas = 0;
    double onLeader = 0;
    for (const auto& each : servers) {
        onReplicas += Counter(each->Port(), "lvx_db_reads_total{served_by=\"replica\"}");
        onLeader += Counter(each->Port(), "lvx_db_reads_total{served_by=\"leader\"}");
    }
    if (onReplicas == 0) {
        throw std::runtime_error("no closing ran on a replica");
    }
    bench::PrintRow(kWorkload, "share of the reading servers' closings that ran on a replica",
                    100 * onReplicas / (onReplicas + onLeader), 0, "%", bench::Target::None());
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    return bench::Main(kWorkload, [&] { Run(options); });
}
