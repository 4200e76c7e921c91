// W1: the closing of a month of a big branch, the previous month frozen.
#include "bench/closing_workload.h"
#include "bench/dataset.h"

int main(int argc, char** argv) {
    return bench::Main("W1", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        std::string url =
            bench::SqliteDataset(options, "closing", bench::ClosingShape(options.size));
        bench::PrintClosingRows(
            "W1", bench::MeasureClosing(url, bench::kClosingMonth, options.rounds, true));
    });
}
