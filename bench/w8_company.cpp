// W8: the month's closing of every branch of a company on one server, one branch after
// another and 8 at once, at 20 branches against fewer: the time per branch must stay flat
// as branches are added (linear time), and so must the server's peak memory.
#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "bench/closing_check.h"
#include "bench/closing_workload.h"
#include "bench/dataset.h"
#include "bench/server_process.h"

namespace {

constexpr int kBranches = 20;
constexpr int kAtOnce = 8;

bench::DatasetShape CompanyShape(bench::Size size) {
    switch (size) {
        case bench::Size::Tiny:
            return {50, 500, 1, true, false, kBranches};
        case bench::Size::Quick:
            return {2000, 20000, 1, true, false, kBranches};
        case bench::Size::Full:
            return {20000, 200000, 1, true, false, kBranches};
    }
    return {};
}

// One server asked for the closings of the first `branches` branches, `atOnce` at a time,
// each over a kept-alive connection of its own; keeps the answers of its last round.
class Company final {
public:
    Company(const std::string& url, int branches, int atOnce)
        : m_server(url), m_branches(branches), m_answers(static_cast<std::size_t>(branches)) {
        for (int c = 0; c < std::min(atOnce, branches); ++c) {
            m_clients.push_back(std::make_unique<bench::ClosingClient>(m_server.Port()));
        }
    }

    // Seconds to close every branch once.
    double CloseAll() {
        std::atomic<int> next{0};
        return bench::Seconds([&] {
            std::vector<std::thread> threads;
            for (auto& client : m_clients) {
                threads.emplace_back([&, c = client.get()] {
                    for (int b; (b = next++) < m_branches;) {
                        m_answers[static_cast<std::size_t>(b)] =
                            c->Closing(bench::kClosingMonth, bench::BranchCode(b));
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
        });
    }

    void Check(bench::ReferenceQuery& reference) const {
        for (int b = 0; b < m_branches; ++b) {
            const std::string branch = bench::BranchCode(b);
            std::map<std::string, bench::ProductTotals> opening =
                reference.FrozenClosing(bench::kClosingMonth.Previous(), branch);
            std::string wrong =
                bench::CheckClosing(m_answers[static_cast<std::size_t>(b)],
                                    reference.Run(bench::kClosingMonth, branch), &opening);
            if (!wrong.empty()) {
                throw std::runtime_error("branch " + branch + ": " + wrong);
            }
        }
    }

    int Branches() const { return m_branches; }
    double PeakRssBytes() const { return m_server.PeakRssBytes(); }

private:
    bench::ServerProcess m_server;
    int m_branches;
    std::vector<std::unique_ptr<bench::ClosingClient>> m_clients;
    std::vector<std::string> m_answers;
};

struct Growth {
    double perBranch = 0;  // seconds, the median round's
    double fewerPerBranch = 0;
    double throughput = 0;  // branches a second, all of them
    double peak = 0;
    double fewerPeak = 0;
};

// All branches against the first `fewer`, on servers of their own (each one's peak is its
// own), in interleaved rounds.
Growth Measure(const std::string& url, int fewer, int atOnce, int rounds,
               bench::ReferenceQuery& reference) {
    Company all(url, kBranches, atOnce);
    Company some(url, fewer, atOnce);
    // A first round each, left out: the servers' connections and caches warm up.
    all.CloseAll();
    some.CloseAll();
    auto [allSeconds, someSeconds] = bench::Interleaved(
        rounds, [&] { return all.CloseAll(); }, [&] { return some.CloseAll(); });
    all.Check(reference);
    some.Check(reference);
    return {allSeconds / kBranches, someSeconds / fewer, kBranches / allSeconds, all.PeakRssBytes(),
            some.PeakRssBytes()};
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main("W8", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        const std::string url =
            bench::SqliteDataset(options, "company", CompanyShape(options.size));
        std::unique_ptr<bench::ReferenceQuery> reference = bench::ReferenceQuery::Open(url);
        // Eight at once are compared with eight branches, the fewest that keep them all busy.
        const Growth serial = Measure(url, 5, 1, options.rounds, *reference);
        const Growth parallel = Measure(url, kAtOnce, kAtOnce, options.rounds, *reference);
        bench::PrintRow("W8", "20 branches closed one after another, time per branch, against 5",
                        serial.perBranch * 1e3, serial.fewerPerBranch * 1e3, "ms",
                        bench::Target::AtMost(1.2));
        bench::PrintRow("W8", "the same 8 at once, against 8 branches 8 at once",
                        parallel.perBranch * 1e3, parallel.fewerPerBranch * 1e3, "ms",
                        bench::Target::AtMost(1.2));
        bench::PrintRow(
            "W8", "branches closed a second, 20 branches 8 at once, against one after another",
            parallel.throughput, serial.throughput, "/s", bench::Target::None());
        bench::PrintRow("W8", "server peak RSS, 20 branches one after another, against 5",
                        serial.peak / 1e6, serial.fewerPeak / 1e6, "MB",
                        bench::Target::AtMost(1.2));
        bench::PrintRow("W8", "the same 8 at once, against 8 branches 8 at once",
                        parallel.peak / 1e6, parallel.fewerPeak / 1e6, "MB",
                        bench::Target::AtMost(1.2));
    });
}
