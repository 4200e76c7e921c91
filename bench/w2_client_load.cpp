// W2, the client's load of a month's closing: a 100 k-row GetFechamentos answer decoded and
// loaded into the closing list, against nlohmann::json::parse of the same bytes alone, in the
// same run, and beside it against simdjson's DOM parse of them; the bytes the list holds per
// row, and the peak of the load against them. Every round checks its answer.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "bench/client_load.h"
#include "bench/closing_answer.h"
#include "bench/harness.h"
#include "framework/net/transport.h"
#include "protocol/rpc.h"
#include "ui/table.h"

namespace {

using bench::Closing;
using bench::kFigures;

long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::strtol(line.c_str() + std::string(key).size(), nullptr, 10);
        }
    }
    return 0;
}

// Resets the peak resident size to the current one.
void ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// The list holds every row, and each figure column adds up, digit for digit on the display,
// to what the server sent.
void Check(ui::Table& list, const proto::Table& sent) {
    if (list.RecordCount() != static_cast<int>(sent.rows.size())) {
        throw std::runtime_error("rows: " + std::to_string(list.RecordCount()));
    }
    const std::size_t step = std::max<std::size_t>(1, sent.rows.size() / 997);
    for (std::size_t r = 0; r < sent.rows.size(); r += step) {
        list.MoveTo(static_cast<int>(r));
        for (std::size_t f = 0; f < 9; ++f) {
            const double expected = std::get<double>(sent.rows[r][5 + f]);
            if (list.FieldByName(kFigures[f]).AsFloat() != expected) {
                throw std::runtime_error(std::string("row ") + std::to_string(r) + " " +
                                         kFigures[f]);
            }
        }
        if (list.FieldByName("NMPRODUTO").AsString() != std::get<std::string>(sent.rows[r][4])) {
            throw std::runtime_error("row " + std::to_string(r) + " NMPRODUTO");
        }
    }
}

int Rows(bench::Size size) {
    switch (size) {
        case bench::Size::Tiny:
            return 300;
        case bench::Size::Quick:
            return 10000;
        case bench::Size::Full:
            break;
    }
    return 100000;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options options = bench::ParseOptions(argc, argv);
    return bench::Main("W2", [&] {
        const int rows = Rows(options.size);
        const proto::Table sent = Closing(rows);
        // As the HTTP transport takes it in: with room after it for the decoder.
        std::string body = proto::EncodeResult(1, {sent, {}});
        body.reserve(body.size() + net::kReplyRoom);

        long peakKb = 0;
        std::size_t held = 0;
        const auto [load, parse] = bench::Interleaved(
            options.rounds,
            [&] {
                ui::Table list("cdsFechaCustMedCtbl");
                bench::DeclareClosingFields(list);
                malloc_trim(0);
                const long baseKb = StatusKb("VmRSS:");
                ResetPeak();
                const double seconds = bench::Seconds([&] { bench::LoadClosing(list, body); });
                peakKb = std::max(peakKb, StatusKb("VmHWM:") - baseKb);
                held = list.HeldBytes();
                Check(list, sent);
                return seconds;
            },
            [&] {
                nlohmann::json parsed;
                const double seconds =
                    bench::Seconds([&] { parsed = nlohmann::json::parse(body); });
                if (parsed.at("result").at("answer").at("table").at("rows").size() !=
                    sent.rows.size()) {
                    throw std::runtime_error("the reference parse lost rows");
                }
                return seconds;
            });
        bench::PrintRow("W2",
                        "decode and load of a closing into the list, against nlohmann::json::parse",
                        load, parse, "s", bench::Target::AtMost(0.5));
        // The fastest DOM parser at hand, its parser kept between rounds as a rival would keep
        // it; the body has the padding it needs after its end.
        simdjson::dom::parser dom;
        const auto [loadAgain, domParse] = bench::Interleaved(
            options.rounds,
            [&] {
                ui::Table list("cdsFechaCustMedCtbl");
                bench::DeclareClosingFields(list);
                const double seconds = bench::Seconds([&] { bench::LoadClosing(list, body); });
                Check(list, sent);
                return seconds;
            },
            [&] {
                std::size_t parsedRows = 0;
                const double seconds = bench::Seconds([&] {
                    const simdjson::dom::element root = dom.parse(body.data(), body.size(), false);
                    parsedRows =
                        simdjson::dom::array(root["result"]["answer"]["table"]["rows"]).size();
                });
                if (parsedRows != sent.rows.size()) {
                    throw std::runtime_error("the simdjson parse lost rows");
                }
                return seconds;
            });
        bench::PrintRow("W2", "the same, against simdjson's DOM parse of the same bytes", loadAgain,
                        domParse, "s", bench::Target::None());
        bench::PrintRow("W2", "bytes the list holds per row", static_cast<double>(held) / rows, 0,
                        "B", bench::Target::AtMost(200));
        bench::PrintRow("W2", "peak of the load, against the bytes the list holds",
                        static_cast<double>(peakKb) * 1024.0 / 1e6, static_cast<double>(held) / 1e6,
                        "MB", bench::Target::AtMost(1.5));
    });
}
