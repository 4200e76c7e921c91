#include "bench/closing_workload.h"

#include <memory>
#include <stdexcept>

#include "bench/closing_check.h"
#include "bench/dataset.h"
#include "bench/server_process.h"
#include "tests/support/pg_server.h"

namespace bench {

double TimeClosing(ClosingClient& client, common::Month month, std::string& body) {
    return Seconds([&] { body = client.Closing(month); });
}

void CheckAnswer(const std::string& body, const ReferenceTotals& reference,
                 const std::map<std::string, ProductTotals>* opening) {
    std::string wrong = CheckClosing(body, reference, opening);
    if (!wrong.empty()) {
        throw std::runtime_error(wrong);
    }
}

ClosingFigures MeasureClosing(const std::string& url, common::Month month, int rounds,
                              bool openingFrozen) {
    ServerProcess server(url);
    ClosingClient client(server.Port());
    std::unique_ptr<ReferenceQuery> reference = ReferenceQuery::Open(url);
    ClosingFigures figures;
    std::string body;
    // Each side's first run is left out of the rounds: the server's keeps what it summed, and
    // the reference's first scan on PostgreSQL dirties every page once, even after the
    // VACUUM (EXPLAIN's buffers).
    TimeClosing(client, month, body);
    ReferenceTotals totals = reference->Run(month);
    std::tie(figures.seconds, figures.referenceSeconds) = Interleaved(
        rounds, [&] { return TimeClosing(client, month, body); },
        [&] { return Seconds([&] { totals = reference->Run(month); }); });
    figures.answerBytes = static_cast<double>(body.size());
    figures.peakRssBytes = server.PeakRssBytes();
    std::map<std::string, ProductTotals> opening;
    if (openingFrozen) {
        opening = reference->FrozenClosing(month.Previous());
    }
    CheckAnswer(body, totals, openingFrozen ? &opening : nullptr);
    return figures;
}

void MeasureClosingOrders(const std::string& workload, const Options& options,
                          const MakeDataset& dataset, Target timeTarget) {
    DatasetShape shape = ClosingShape(options.size);
    const ClosingFigures inOrder =
        MeasureClosing(dataset("closing", shape), kClosingMonth, options.rounds, true);
    PrintRow(workload, "GetFechamentos over HTTP, request to last byte", inOrder.seconds,
             inOrder.referenceSeconds, "s", timeTarget);
    PrintRow(workload, "server peak RSS against the answer's size", inOrder.peakRssBytes / 1e6,
             inOrder.answerBytes / 1e6, "MB", Target::AtMost(2));
    shape.shuffled = true;
    const ClosingFigures shuffled =
        MeasureClosing(dataset("closing_shuffled", shape), kClosingMonth, options.rounds, true);
    PrintRow(workload, "the same, movements written in random date order", shuffled.seconds,
             shuffled.referenceSeconds, "s", Target::None());
}

std::string PostgresDataset(const Options& options, const std::string& name,
                            const DatasetShape& shape) {
    // One cluster for the whole run of this process.
    static std::unique_ptr<lvx::test::PgServer> cluster;
    if (!cluster) {
        std::string why;
        cluster = lvx::test::PgServer::Start(why);
        if (!cluster) {
            throw std::runtime_error("no PostgreSQL here: " + why);
        }
    }
    const std::string base = "postgresql://" + lvx::test::PgServer::User() +
                             "@127.0.0.1:" + std::to_string(cluster->Port()) + "/";
    Note("generating the PostgreSQL database " + name + " (" + SizeName(options.size) + ")");
    appserver::db::Open(base + "postgres")->ExecScript("CREATE DATABASE " + name);
    FillDataset(base + name, shape);
    // As a database in use has them: statistics for the planner, the visibility map and the
    // rows' hint bits set, so that neither side's first reads write the pages.
    appserver::db::Open(base + name)->ExecScript("VACUUM ANALYZE");
    return base + name;
}

}  // namespace bench
