// W1: the closing of a month of a big branch, the previous month frozen.
#include "bench/closing_workload.h"
#include "bench/dataset.h"

int main(int argc, char** argv) {
    return bench::Main("W1", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        bench::MeasureClosingOrders(
            "W1", options,
            [&](const std::string& name, const bench::DatasetShape& shape) {
                return bench::SqliteDataset(options, name, shape);
            },
            bench::Target::AtMost(0.3));
    });
}
