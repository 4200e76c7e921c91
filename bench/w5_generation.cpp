// W5: GeraLote of the W1 month (every product frozen, two journal lines per product with
// outflows), against GetFechamentos of the same month, on SQLite and PostgreSQL.
#include "bench/closing_check.h"
#include "bench/closing_workload.h"
#include "bench/dataset.h"
#include "bench/server_process.h"

namespace {

void MeasureGeneration(const std::string& workload, const std::string& url, int rounds) {
    bench::ServerProcess server(url);
    bench::ClosingClient client(server.Port());
    const common::Month month = bench::kClosingMonth;
    std::string body;
    int round = 0;
    auto [generation, closing] = bench::Interleaved(
        rounds,
        [&] {
            std::string code = "W5R" + std::to_string(++round);
            std::string answer;
            double seconds = bench::Seconds([&] { answer = client.Generate(month, code); });
            if (answer != "OK") {
                throw std::runtime_error("GeraLote answered: " + answer);
            }
            // The frozen month must show what was computed before it.
            bench::TimeClosing(client, month, body);
            std::unique_ptr<bench::ReferenceQuery> reference = bench::ReferenceQuery::Open(url);
            std::map<std::string, bench::ProductTotals> opening =
                reference->FrozenClosing(month.Previous());
            bench::CheckAnswer(body, reference->Run(month), &opening);
            answer = client.Cancel(month, code);
            if (answer != "OK") {
                throw std::runtime_error("DesfasLote answered: " + answer);
            }
            return seconds;
        },
        [&] { return bench::TimeClosing(client, month, body); });
    bench::PrintRow(workload, "GeraLote of the W1 month, against its GetFechamentos", generation,
                    closing, "s", bench::Target::AtMost(2));
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main("W5", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        bench::DatasetShape shape = bench::ClosingShape(options.size);
        MeasureGeneration("W5", bench::FreshSqliteCopy(options, "generation", shape),
                          options.rounds);
        MeasureGeneration("W5-PG", bench::PostgresDataset(options, "generation", shape),
                          options.rounds);
    });
}
