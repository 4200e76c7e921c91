// W3: VdLote calls per second over kept-alive connections with 1, 8 and 32 clients, and
// their p50 and p99, against a bare cpp-httplib server (its own thread pool) answering the
// same bytes as a constant, driven by the same clients in the same run. A last row keeps 32
// idle connections open beside one active client: its calls must not wait behind them.
// Every answer is checked; a wrong one makes the run fail.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "appserver/db/database.h"
#include "appserver/db/schema.h"
#include "appserver/http/http_server.h"
#include "appserver/rpc/service.h"
#include "bench/harness.h"
#include "protocol/rpc.h"

namespace {

using namespace appserver;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kPath = "/rpc/Lvx47520.rdmFechaCustMedCtbl";

const std::string kRequest = proto::EncodeRequest(
    {1,
     "VdLote",
     {proto::TextRef{"01"}, std::string("L2026-11"), proto::Date{46327.0}, proto::Date{46356.0}}});

struct Run {
    double callsPerSecond = 0;
    double p50 = 0;  // milliseconds
    double p99 = 0;
};

double Percentile(std::vector<double>& sorted, double share) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(share * sorted.size()))];
}

// `clients` threads, each on its own kept-alive connection, calling for `duration`; every
// answer must be `check`ed. `idle` more connections are opened first and left silent. The
// bare server drops connections that wait too long for one of its threads: there a call is
// made again (`retry`), its time counted from the first try.
Run Drive(int port, int clients, int idle, std::chrono::milliseconds duration,
          const std::function<bool(const std::string&)>& check, bool retry) {
    std::vector<std::unique_ptr<httplib::Client>> silent;
    for (int i = 0; i < idle; ++i) {
        silent.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
        httplib::Client& opening = *silent.back();
        opening.set_keep_alive(true);
        // The bare server serves a connection only once one of its threads is free, that is
        // once an earlier idle connection's keep-alive has run out.
        opening.set_read_timeout(30, 0);
        httplib::Result first = opening.Post(kPath, kRequest, "application/json");
        for (int again = 0; retry && !first && again < 3; ++again) {
            first = opening.Post(kPath, kRequest, "application/json");
        }
        if (!first) {
            throw std::runtime_error("an idle client's first call failed");
        }
    }
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<bool> wrong{false};
    const auto start = Clock::now();
    const auto until = start + duration;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_tcp_nodelay(true);
            client.set_read_timeout(30, 0);
            while (Clock::now() < until) {
                const auto sent = Clock::now();
                httplib::Result result = client.Post(kPath, kRequest, "application/json");
                while (retry && !result && Clock::now() < until + std::chrono::seconds(10)) {
                    result = client.Post(kPath, kRequest, "application/json");
                }
                const auto got = Clock::now();
                if (!result || result->status != 200 || !check(result->body)) {
                    if (!wrong.exchange(true)) {
                        bench::Note("W3: " +
                                    (result ? result->body : httplib::to_string(result.error())));
                    }
                    return;
                }
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::milli>(got - sent).count());
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (wrong) {
        throw std::runtime_error("a wrong or failed answer");
    }
    std::vector<double> all;
    for (const auto& some : latencies) {
        all.insert(all.end(), some.begin(), some.end());
    }
    std::sort(all.begin(), all.end());
    return {static_cast<double>(all.size()) / seconds, Percentile(all, 0.5), Percentile(all, 0.99)};
}

// A server's loop on a thread of its own, stopped and joined however the run ends.
class Serving final {
public:
    Serving(std::function<void()> serve, std::function<void()> stop)
        : m_stop(std::move(stop)), m_thread(std::move(serve)) {}
    ~Serving() {
        m_stop();
        m_thread.join();
    }

private:
    std::function<void()> m_stop;
    std::thread m_thread;
};

// A SQLite company database where batch L2026-11 of company 01 is registered.
std::string MakeDatabase(const fs::path& dir) {
    const std::string url = "sqlite:" + (dir / "w3.db").string();
    std::unique_ptr<db::Database> db = db::Open(url);
    CreateSchema(*db);
    db->Execute("INSERT INTO FILIAL VALUES ('0001', 'Matriz', '01')");
    db->Execute("INSERT INTO PRODUTO VALUES ('P1', 'Parafuso')");
    db->Execute(
        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO, QTMOVIMENTO,"
        " VRMOVIMENTO) VALUES ('0001', 'P1', '2026-11-03', 'E', '10', '50.00'),"
        " ('0001', 'P1', '2026-11-20', 'S', '4', '0')");
    return url;
}

void Measure(int rounds, std::chrono::milliseconds duration) {
    std::string pattern = (fs::temp_directory_path() / "lvx-bench-w3-XXXXXX").string();
    const fs::path dir = ::mkdtemp(pattern.data());
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            fs::remove_all(dir, ignored);
        }
    } cleanup{dir};
    {
        const std::string url = MakeDatabase(dir);
        db::ConnectionPool pool([url] { return db::Open(url); });
        RpcEndpoint endpoint{std::string(kServerObjectName)};
        AddClosingMethods(endpoint, pool, LedgerAccounts{});
        HttpOptions options;
        options.port = 0;
        options.shortCallsOnLoops = true;  // as lvx-appserver serves SQLite without a pool limit
        HttpServer ours(endpoint, options);
        const int ourPort = ours.Bind();
        Serving serving([&] { ours.Serve(); }, [&] { ours.Stop(); });

        // The batch, and so the answer the bare server repeats.
        httplib::Client setup("127.0.0.1", ourPort);
        auto generated =
            setup.Post(kPath,
                       proto::EncodeRequest({1,
                                             "GeraLote",
                                             {proto::TextRef{"01"}, std::string("0001"),
                                              proto::Date{46341.0}, std::string("L2026-11")}}),
                       "application/json");
        if (!generated || generated->body.find(R"("answer":"OK")") == std::string::npos) {
            throw std::runtime_error("the batch was not generated: " +
                                     (generated ? generated->body : std::string("no answer")));
        }
        httplib::Result first = setup.Post(kPath, kRequest, "application/json");
        const std::string constant = first ? first->body : "";
        proto::Response expected = proto::DecodeResponse(constant);
        const auto* result = std::get_if<proto::Result>(&expected.outcome);
        if (!result || std::get<proto::Table>(result->answer).rows.size() != 1 ||
            result->refs != std::map<int, std::string>{{1, "01"}}) {
            throw std::runtime_error("VdLote does not find the batch: " + constant);
        }
        // The first answer was decoded and checked; every later one must be the same bytes,
        // so that both servers' clients spend the same on a check.
        auto check = [&constant](const std::string& body) { return body == constant; };

        httplib::Server bare;
        bare.Post(kPath, [&constant](const httplib::Request&, httplib::Response& res) {
            res.set_content(constant, "application/json");
        });
        bare.set_tcp_nodelay(true);
        const int barePort = bare.bind_to_any_port("127.0.0.1");
        Serving bareServing([&] { bare.listen_after_bind(); }, [&] { bare.stop(); });

        for (auto [clients, idle] : {std::pair{1, 0}, {8, 0}, {32, 0}, {1, 32}}) {
            std::vector<double> rate, bareRate, p50, p99, bareP50, bareP99;
            for (int round = 0; round < rounds; ++round) {
                // Interleaved, the order swapped each round.
                for (int turn = 0; turn < 2; ++turn) {
                    if ((turn == 0) == (round % 2 == 0)) {
                        Run run = Drive(ourPort, clients, idle, duration, check, false);
                        rate.push_back(run.callsPerSecond);
                        p50.push_back(run.p50);
                        p99.push_back(run.p99);
                    } else {
                        Run run = Drive(barePort, clients, idle, duration, check, true);
                        bareRate.push_back(run.callsPerSecond);
                        bareP50.push_back(run.p50);
                        bareP99.push_back(run.p99);
                    }
                }
            }
            const std::string who = std::to_string(clients) +
                                    (clients == 1 ? " client" : " clients") +
                                    (idle ? " beside 32 idle" : "");
            bench::PrintRow("W3", "VdLote calls/s, " + who, bench::Median(rate),
                            bench::Median(bareRate), "calls/s", bench::Target::AtLeast(1.0));
            bench::PrintRow("W3", "p50, " + who, bench::Median(p50), bench::Median(bareP50), "ms",
                            bench::Target::None());
            bench::PrintRow("W3", "p99, " + who, bench::Median(p99), bench::Median(bareP99), "ms",
                            bench::Target::AtMost(2.0));
        }
        // Where the time goes: the call itself, without HTTP, on one thread.
        std::size_t alone = 0;
        const auto until = Clock::now() + duration;
        while (Clock::now() < until) {
            if (!check(endpoint.Handle(kRequest))) {
                throw std::runtime_error("a wrong answer of the endpoint alone");
            }
            ++alone;
        }
        bench::PrintRow(
            "W3", "VdLote without HTTP, one thread",
            static_cast<double>(alone) / std::chrono::duration<double>(duration).count(), 0,
            "calls/s", bench::Target::None());
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    const std::chrono::milliseconds duration(options.size == bench::Size::Tiny    ? 200
                                             : options.size == bench::Size::Quick ? 1000
                                                                                  : 3000);
    return bench::Main("W3", [&] { Measure(options.rounds, duration); });
}
