// W4: the screen's opening, IniProc until the screen is painted, against the same widget
// tree built with plain Qt calls: cold, in a fresh process (lvx-w4-screen) where the
// module's load, its libraries and its static initialisation are paid, and warm, the screen
// closed and opened again in the same process with the module loaded. Both on the offscreen
// platform, after the host's window is up; the screen opens its connection to a stand-in
// server on loopback. Every opening checks that the screen came up (captions, focus,
// columns, glyphs, painted), and the run checks that both trees hold the same widgets, each
// with the same class, geometry, font and glyph images.
#include <algorithm>
#include <cstdio>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "tests/support/fake_app_server.h"

namespace {

// What one process of lvx-w4-screen measured.
struct Openings {
    double cold = 0;
    std::vector<double> warm;
    std::string tree;                  // widgets and how many per Qt class
    std::vector<std::string> widgets;  // one line per widget
};

Openings OpenInFreshProcess(const std::string& side, int port, int reopens) {
    // Qt's warnings come along, for the message when the screen did not come up.
    const std::string command = std::string("'") + LVX_W4_SCREEN_EXE + "' " + side + " '" +
                                LVX_MODULES_DIR + "' " + std::to_string(port) + " " +
                                std::to_string(reopens) + " 2>&1";
    int status = 0;
    const std::string out = bench::Capture(command, status);
    Openings openings;
    bool opened = false;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string kind;
        fields >> kind;
        if (kind == "opened") {
            opened = static_cast<bool>(fields >> openings.cold);
        } else if (kind == "reopened") {
            openings.warm.emplace_back();
            fields >> openings.warm.back();
        } else if (kind == "tree") {
            std::getline(fields >> std::ws, openings.tree);
        } else if (kind == "widget") {
            openings.widgets.push_back(line.substr(7));
        }
    }
    std::sort(openings.widgets.begin(), openings.widgets.end());
    if (status != 0 || !opened || openings.warm.size() != static_cast<std::size_t>(reopens) ||
        openings.widgets.empty()) {
        throw std::runtime_error("the " + side + " screen did not come up: " + out);
    }
    return openings;
}

// Why the trees differ (the first few widget lines of each that the other has not), or
// empty.
std::string Difference(const Openings& module, const Openings& plain) {
    if (module.widgets == plain.widgets) {
        return {};
    }
    // The lines are sorted: a line one tree has more often than the other counts too.
    const auto missing = [](const Openings& one, const Openings& other) {
        std::vector<std::string> only;
        std::set_difference(one.widgets.begin(), one.widgets.end(), other.widgets.begin(),
                            other.widgets.end(), std::back_inserter(only));
        std::string lines;
        for (std::size_t i = 0; i < only.size() && i < 5; ++i) {
            lines += "\n  " + only[i];
        }
        return lines;
    };
    return "the trees differ: module " + module.tree + ", plain " + plain.tree +
           "\nonly the module's:" + missing(module, plain) +
           "\nonly the plain tree's:" + missing(plain, module);
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main("W4", [&] {
        const bench::Options options = bench::ParseOptions(argc, argv);
        // Processes per side in a round, and reopenings in each: the round's cold figure is
        // the median of the processes' first openings, its warm figure that of the
        // reopenings.
        const int samples = options.size == bench::Size::Tiny    ? 1
                            : options.size == bench::Size::Quick ? 3
                                                                 : 5;
        const int reopens = samples;
        FakeAppServer server;
        Openings module;
        Openings plain;
        std::size_t moduleOpenings = 0;
        std::vector<double> coldModule, coldPlain, warmModule, warmPlain;
        const auto side = [&](const std::string& name, Openings& last, std::vector<double>& cold,
                              std::vector<double>& warm) {
            std::vector<double> first;
            std::vector<double> again;
            for (int i = 0; i < samples; ++i) {
                last = OpenInFreshProcess(name, server.Port(), reopens);
                first.push_back(last.cold);
                again.insert(again.end(), last.warm.begin(), last.warm.end());
            }
            cold.push_back(bench::Median(first));
            warm.push_back(bench::Median(again));
            return 0.0;
        };
        bench::Interleaved(
            options.rounds,
            [&] {
                moduleOpenings += static_cast<std::size_t>(samples * (1 + reopens));
                return side("module", module, coldModule, warmModule);
            },
            [&] { return side("plain", plain, coldPlain, warmPlain); });

        const std::string coldFigure =
            "IniProc until the screen is painted, cold: fresh process, module load included";
        const std::string warmFigure =
            "the same, warm: the screen closed and opened again in the same process";
        const std::size_t asked = server.Requests().size();
        std::string wrong = Difference(module, plain);
        if (wrong.empty() && asked != moduleOpenings) {
            wrong = std::to_string(moduleOpenings) + " screens opened " + std::to_string(asked) +
                    " connections";
        }
        if (!wrong.empty()) {
            bench::PrintWrong("W4", coldFigure, wrong);
            bench::PrintWrong("W4", warmFigure, wrong);
            return;
        }
        bench::Note("W4: " + module.tree);
        bench::PrintRow("W4", coldFigure, bench::Median(coldModule) * 1e3,
                        bench::Median(coldPlain) * 1e3, "ms", bench::Target::AtMost(2));
        bench::PrintRow("W4", warmFigure, bench::Median(warmModule) * 1e3,
                        bench::Median(warmPlain) * 1e3, "ms", bench::Target::AtMost(1.5));
    });
}
