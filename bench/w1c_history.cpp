// W1c: the last of twelve months none of which is frozen, against the first month alone.
#include "bench/closing_check.h"
#include "bench/closing_workload.h"
#include "bench/dataset.h"
#include "bench/server_process.h"

int main(int argc, char** argv) {
    return bench::Main("W1c", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        bench::DatasetShape shape = bench::ClosingShape(options.size);
        shape.months = 12;
        shape.movementsPerMonth /= 4;
        shape.frozenOpening = false;
        std::string url = bench::SqliteDataset(options, "history", shape);
        const common::Month last = bench::kClosingMonth;
        common::Month first = last;
        for (int i = 1; i < shape.months; ++i) {
            first = first.Previous();
        }
        bench::ServerProcess server(url);
        bench::ClosingClient client(server.Port());
        std::string lastBody;
        std::string firstBody;
        // The first call sums every month; the later ones start from what it kept.
        double cold = bench::TimeClosing(client, last, lastBody);
        auto [lastSeconds, firstSeconds] = bench::Interleaved(
            options.rounds, [&] { return bench::TimeClosing(client, last, lastBody); },
            [&] { return bench::TimeClosing(client, first, firstBody); });
        std::unique_ptr<bench::ReferenceQuery> reference = bench::ReferenceQuery::Open(url);
        bench::CheckAnswer(lastBody, reference->Run(last), nullptr);
        bench::CheckAnswer(firstBody, reference->Run(first), nullptr);
        bench::PrintRow("W1c", "month 12 of 12 not frozen, against month 1 alone", lastSeconds,
                        firstSeconds, "s", bench::Target::AtMost(1.2));
        bench::PrintRow("W1c", "its first call, before anything was kept", cold, firstSeconds, "s",
                        bench::Target::None());
    });
}
