// W1-PG: W1 on PostgreSQL, against the same aggregate run on the same database.
#include "bench/closing_workload.h"
#include "bench/dataset.h"

int main(int argc, char** argv) {
    return bench::Main("W1-PG", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        std::string url =
            bench::PostgresDataset(options, "closing", bench::ClosingShape(options.size));
        bench::PrintClosingRows(
            "W1-PG", bench::MeasureClosing(url, bench::kClosingMonth, options.rounds, true));
    });
}
