#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

#include "appserver/calendar.h"
#include "appserver/closing/branch_closing.h"
#include "appserver/db/schema.h"
#include "appserver/http/http_server.h"
#include "appserver/rpc/service.h"
#include "protocol/rpc.h"

namespace {

using namespace appserver;
namespace fs = std::filesystem;

constexpr int kProducts = 400;
constexpr int kMonths = 12;
const Month kLastMonth{2026, 12};

// A SQLite file with one branch, kProducts products and four movements per product and
// month for kMonths months: 19,200 movements, 1,600 in the last month.
class BenchDatabase final {
public:
    BenchDatabase() {
        std::string pattern = (fs::temp_directory_path() / "lvx-bench-XXXXXX").string();
        m_dir = ::mkdtemp(pattern.data());
        m_url = "sqlite:" + (m_dir / "bench.db").string();
        std::unique_ptr<db::Database> db = db::Open(m_url);
        CreateSchema(*db);
        db::Transaction transaction(*db, db::TransactionKind::Write);
        db->Execute("INSERT INTO FILIAL VALUES ('0001', 'Matriz', '01')");
        Month month = kLastMonth;
        for (int i = 1; i < kMonths; ++i) {
            month = month.Previous();
        }
        for (int p = 0; p < kProducts; ++p) {
            std::string code = std::to_string(100000 + p);
            db->Execute("INSERT INTO PRODUTO VALUES (?, ?)", {code, "Produto " + code});
        }
        for (int m = 0; m < kMonths; ++m, month = month.Next()) {
            for (int p = 0; p < kProducts; ++p) {
                std::string code = std::to_string(100000 + p);
                for (int day : {3, 9}) {
                    db->Execute(
                        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
                        " QTMOVIMENTO, VRMOVIMENTO) VALUES ('0001', ?, ?, 'E', '12.5', ?)",
                        {code, CivilDate{month.year, month.month, day}.ToIso(),
                         std::to_string(100 + p % 37) + ".37"});
                    db->Execute(
                        "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
                        " QTMOVIMENTO, VRMOVIMENTO) VALUES ('0001', ?, ?, 'S', '11.25', 0)",
                        {code, CivilDate{month.year, month.month, day + 10}.ToIso()});
                }
            }
        }
        transaction.Commit();
    }
    ~BenchDatabase() {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }
    const std::string& Url() const { return m_url; }

private:
    fs::path m_dir;
    std::string m_url;
};

BenchDatabase& Database() {
    static BenchDatabase database;
    return database;
}

// The whole chain: twelve months of movements, none frozen.
void BM_ClosingComputed(benchmark::State& state) {
    std::unique_ptr<db::Database> db = db::Open(Database().Url());
    const Branch branch{"0001", "Matriz", "01"};
    for (auto _ : state) {
        BranchClosing closing = LoadClosing(*db, branch, kLastMonth);
        benchmark::DoNotOptimize(closing.all.data());
    }
    state.counters["rows"] = kProducts;
}
BENCHMARK(BM_ClosingComputed)->Unit(benchmark::kMillisecond);

// The month after a frozen one: only its own movements are read.
void BM_ClosingAfterFrozenMonth(benchmark::State& state) {
    static const BenchDatabase database;
    static const BatchOutcome frozen = GenerateBatch(*db::Open(database.Url()), {}, "01", "0001",
                                                     kLastMonth.Previous().FirstDay(), "BENCH");
    if (!frozen.Ok()) {
        state.SkipWithError(frozen.answer.c_str());
        return;
    }
    std::unique_ptr<db::Database> db = db::Open(database.Url());
    const Branch branch{"0001", "Matriz", "01"};
    for (auto _ : state) {
        BranchClosing closing = LoadClosing(*db, branch, kLastMonth);
        benchmark::DoNotOptimize(closing.all.data());
    }
}
BENCHMARK(BM_ClosingAfterFrozenMonth)->Unit(benchmark::kMillisecond);

// Generation and cancellation of the last month, both in their write transactions.
void BM_GenerateAndCancel(benchmark::State& state) {
    static BenchDatabase database;
    std::unique_ptr<db::Database> db = db::Open(database.Url());
    for (auto _ : state) {
        BatchOutcome generated =
            GenerateBatch(*db, {}, "01", "0001", kLastMonth.FirstDay(), "BENCH");
        BatchOutcome cancelled =
            CancelBatch(*db, "01", "0001", kLastMonth.FirstDay(), kLastMonth.LastDay(), "BENCH");
        if (!generated.Ok() || !cancelled.Ok()) {
            state.SkipWithError("generation or cancellation refused");
            return;
        }
    }
}
BENCHMARK(BM_GenerateAndCancel)->Unit(benchmark::kMillisecond);

// GetFechamentos through HTTP on loopback over a kept-alive connection: the closing, the
// table's encoding and decoding.
void BM_GetFechamentosRoundTrip(benchmark::State& state) {
    db::ConnectionPool pool([] { return db::Open(Database().Url()); });
    RpcEndpoint endpoint{std::string(kServerObjectName)};
    AddClosingMethods(endpoint, pool, LedgerAccounts{});
    HttpOptions options;
    options.port = 0;
    HttpServer server(endpoint, options);
    int port = server.Bind();
    std::thread serving([&] { server.Serve(); });
    {
        httplib::Client client("127.0.0.1", port);
        client.set_keep_alive(true);
        client.set_tcp_nodelay(true);
        const std::string body = proto::EncodeRequest(
            {1,
             "GetFechamentos",
             {std::string("0001"), proto::Date{kLastMonth.FirstDay().ToSerial()},
              proto::Date{kLastMonth.LastDay().ToSerial()}}});
        for (auto _ : state) {
            httplib::Result result =
                client.Post("/rpc/Lvx47520.rdmFechaCustMedCtbl", body, "application/json");
            if (!result || result->status != 200) {
                state.SkipWithError("call failed");
                break;
            }
            proto::Response response = proto::DecodeResponse(result->body);
            benchmark::DoNotOptimize(response);
        }
    }
    server.Stop();
    serving.join();
}
BENCHMARK(BM_GetFechamentosRoundTrip)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
