// W1b: W1 with four times the movements of the month over the same products: the closing's
// cost follows the products, not the movements.
#include "bench/closing_workload.h"
#include "bench/dataset.h"

int main(int argc, char** argv) {
    return bench::Main("W1b", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        bench::DatasetShape shape = bench::ClosingShape(options.size);
        std::string base = bench::SqliteDataset(options, "closing", shape);
        bench::DatasetShape grown = shape;
        grown.movementsPerMonth *= 4;
        std::string four = bench::SqliteDataset(options, "closing4x", grown);
        bench::ClosingFigures one =
            bench::MeasureClosing(base, bench::kClosingMonth, options.rounds, true);
        bench::ClosingFigures grown4x =
            bench::MeasureClosing(four, bench::kClosingMonth, options.rounds, true);
        bench::PrintRow("W1b", "W1 at 4x the movements, against W1", grown4x.seconds, one.seconds,
                        "s", bench::Target::AtMost(1.3));
    });
}
