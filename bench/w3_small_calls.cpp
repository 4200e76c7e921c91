// W3: VdLote calls per second over kept-alive connections with 1, 8 and 32 clients, and
// their p50 and p99, against a bare cpp-httplib server (its own thread pool) answering the
// same bytes as a constant, both kept-alive alike and driven in the same run by the same
// raw-socket client in a process of its own (lvx-w3-client). A last row keeps 32 idle
// connections open beside one active client: its calls must not wait behind them. Every
// answer is checked; a wrong one makes the run fail.
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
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

constexpr std::size_t kBareThreads = 40;

struct Run {
    double callsPerSecond = 0;
    double p50 = 0;  // milliseconds
    double p99 = 0;
};

// The client program: `clients` connections kept alive, calling for `duration`, `idle` more
// opened first and left silent; every answer must be `answer` (files in `dir`).
Run Drive(int port, int clients, int idle, std::chrono::milliseconds duration,
          const fs::path& dir) {
    const std::string command = std::string("'") + LVX_W3_CLIENT_EXE + "' " + std::to_string(port) +
                                " " + kPath + " '" + (dir / "request").string() + "' '" +
                                (dir / "answer").string() + "' " + std::to_string(clients) + " " +
                                std::to_string(idle) + " " + std::to_string(duration.count());
    int status = 0;
    const std::string out = bench::Capture(command, status);
    double calls = 0;
    double seconds = 0;
    Run run;
    long reconnects = 0;
    if (status != 0 ||
        std::sscanf(out.c_str(), "calls %lf seconds %lf p50 %lf p99 %lf reconnects %ld", &calls,
                    &seconds, &run.p50, &run.p99, &reconnects) != 5) {
        throw std::runtime_error("the client failed: " + out);
    }
    if (reconnects > 0) {
        bench::Note("W3: " + std::to_string(reconnects) + " connections opened again on port " +
                    std::to_string(port));
    }
    run.callsPerSecond = calls / seconds;
    return run;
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
        AddClosingMethods(endpoint, pool, {});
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
        std::ofstream(dir / "request", std::ios::binary) << kRequest;
        std::ofstream(dir / "answer", std::ios::binary) << constant;
        auto check = [&constant](const std::string& body) { return body == constant; };

        httplib::Server bare;
        bare.Post(kPath, [&constant](const httplib::Request&, httplib::Response& res) {
            res.set_content(constant, "application/json");
        });
        bare.set_tcp_nodelay(true);
        // Connections kept alive as ours keeps them: for as many requests as come, until
        // idle for the same 5 s. A thread serves one connection at a time, so there is one
        // for every connection of the busiest row (33): none waits for a thread.
        bare.set_keep_alive_max_count(std::numeric_limits<std::size_t>::max());
        bare.set_keep_alive_timeout(5);
        bare.new_task_queue = [] { return new httplib::ThreadPool(kBareThreads); };
        const int barePort = bare.bind_to_any_port("127.0.0.1");
        Serving bareServing([&] { bare.listen_after_bind(); }, [&] { bare.stop(); });

        for (auto [clients, idle] : {std::pair{1, 0}, {8, 0}, {32, 0}, {1, 32}}) {
            std::vector<double> rate, bareRate, p50, p99, bareP50, bareP99;
            for (int round = 0; round < rounds; ++round) {
                // Interleaved, the order swapped each round.
                for (int turn = 0; turn < 2; ++turn) {
                    if ((turn == 0) == (round % 2 == 0)) {
                        Run run = Drive(ourPort, clients, idle, duration, dir);
                        rate.push_back(run.callsPerSecond);
                        p50.push_back(run.p50);
                        p99.push_back(run.p99);
                    } else {
                        Run run = Drive(barePort, clients, idle, duration, dir);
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
