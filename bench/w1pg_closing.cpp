// W1-PG: W1 on PostgreSQL, against the same aggregate run on the same database.
#include "bench/closing_workload.h"
#include "bench/dataset.h"

int main(int argc, char** argv) {
    return bench::Main("W1-PG", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        bench::MeasureClosingOrders(
            "W1-PG", options,
            [&](const std::string& name, const bench::DatasetShape& shape) {
                return bench::PostgresDataset(options, name, shape);
            },
            bench::Target::AtMost(0.4));
    });
}
