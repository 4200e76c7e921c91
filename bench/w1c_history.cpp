// W1c: the last of twelve months none of which is frozen, against the first month alone,
// as a whole and per row answered (month 12 answers the products with an opening balance
// too), warm and cold. Cold is the first call after a change of the movements: a movement
// of month 1 moved to another day of that month, which leaves every sum as it was but
// makes whatever the server kept for the months after it stale, as a correction dated back
// to the first month does. Warm is the call after that one.
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/closing_check.h"
#include "bench/closing_workload.h"
#include "bench/dataset.h"
#include "bench/server_process.h"
#include "protocol/rpc.h"

namespace {

using common::Month;

// Moves the first movement of `month` between its first two days, through a connection of
// its own, as another program writing movements with plain SQL would.
class MovementChanger final {
public:
    MovementChanger(const std::string& url, Month month)
        : m_db(appserver::db::Open(url)),
          m_days{month.FirstDay().ToIso(), common::Date{month.year, month.month, 2}.ToIso()} {
        const appserver::db::Rows first = m_db->Query(
            "SELECT MIN(IDMOVESTOQUE) FROM MOVESTOQUE WHERE CDFILIAL = ? AND DTMOVIMENTO >= ?"
            " AND DTMOVIMENTO < ?",
            {std::string(bench::kBranch), m_days[0], month.Next().FirstDay().ToIso()});
        if (first.empty() || first[0].IsNull(0)) {
            throw std::runtime_error("no movement in " + m_days[0]);
        }
        m_id = first[0].Integer(0);
    }

    void Change() {
        m_next = 1 - m_next;
        if (m_db->Execute("UPDATE MOVESTOQUE SET DTMOVIMENTO = ? WHERE IDMOVESTOQUE = ?",
                          {m_days[m_next], m_id}) != 1) {
            throw std::runtime_error("the movement to change is gone");
        }
    }

private:
    std::unique_ptr<appserver::db::Database> m_db;
    std::string m_days[2];
    std::int64_t m_id = 0;
    int m_next = 0;
};

std::size_t Rows(const std::string& body) {
    const proto::Response response = proto::DecodeResponse(body);
    return std::get<proto::Table>(std::get<proto::Result>(response.outcome).answer).rows.size();
}

struct Side {
    Month month;
    std::vector<double> cold;
    std::vector<double> warm;
    std::string body;
};

}  // namespace

int main(int argc, char** argv) {
    return bench::Main("W1c", [&] {
        bench::Options options = bench::ParseOptions(argc, argv);
        bench::DatasetShape shape = bench::ClosingShape(options.size);
        shape.months = 12;
        shape.movementsPerMonth /= 4;
        shape.frozenOpening = false;
        std::string url = bench::SqliteDataset(options, "history", shape);
        Side last{bench::kClosingMonth, {}, {}, {}};
        Side first{last.month, {}, {}, {}};
        for (int i = 1; i < shape.months; ++i) {
            first.month = first.month.Previous();
        }
        bench::ServerProcess server(url);
        bench::ClosingClient client(server.Port());
        MovementChanger changer(url, first.month);
        for (int round = 0; round < options.rounds; ++round) {
            // Interleaved, the order swapped every round.
            for (Side* side :
                 round % 2 == 0 ? std::array{&last, &first} : std::array{&first, &last}) {
                changer.Change();
                side->cold.push_back(bench::TimeClosing(client, side->month, side->body));
                side->warm.push_back(bench::TimeClosing(client, side->month, side->body));
            }
        }
        // The changes moved a movement within its month: every month's sums are as generated.
        std::unique_ptr<bench::ReferenceQuery> reference = bench::ReferenceQuery::Open(url);
        bench::CheckAnswer(last.body, reference->Run(last.month), nullptr);
        bench::CheckAnswer(first.body, reference->Run(first.month), nullptr);
        const std::size_t lastRows = Rows(last.body);
        const std::size_t firstRows = Rows(first.body);
        bench::Note("W1c: month 12 answers " + std::to_string(lastRows) + " rows, month 1 " +
                    std::to_string(firstRows));
        // Microseconds per row answered.
        const auto perRow = [](double seconds, std::size_t rows) {
            return seconds / static_cast<double>(rows) * 1e6;
        };
        const double lastWarm = bench::Median(last.warm);
        const double firstWarm = bench::Median(first.warm);
        const double lastCold = bench::Median(last.cold);
        const double firstCold = bench::Median(first.cold);
        bench::PrintRow("W1c", "month 12 of 12 not frozen against month 1 alone, warm", lastWarm,
                        firstWarm, "s", bench::Target::None());
        bench::PrintRow("W1c", "the same per row answered, warm", perRow(lastWarm, lastRows),
                        perRow(firstWarm, firstRows), "us", bench::Target::AtMost(1.1));
        bench::PrintRow("W1c", "month 12 against month 1, cold (after a movement of month 1 moved)",
                        lastCold, firstCold, "s", bench::Target::None());
        bench::PrintRow("W1c", "the same per row answered, cold", perRow(lastCold, lastRows),
                        perRow(firstCold, firstRows), "us", bench::Target::None());
        bench::PrintRow("W1c", "month 12 cold against month 12 warm", lastCold, lastWarm, "s",
                        bench::Target::AtMost(2));
    });
}
