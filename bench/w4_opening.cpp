// W4: the screen's opening, IniProc until the screen is painted with the module's load
// included, against the same widget tree built with plain Qt calls. Each opening runs in a
// fresh process (lvx-w4-screen) on the offscreen platform, after the host's window is up,
// so the module's load, its libraries and its static initialisation are paid every time.
// The screen opens its connection to a stand-in server on loopback. Every opening checks
// that the screen came up (captions, focus, columns, glyphs, painted) and that both trees
// hold the same widgets.
#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "tests/support/fake_app_server.h"

namespace {

struct Opening {
    double seconds = 0;
    int widgets = 0;
    std::string classes;  // widgets per Qt class
};

Opening OpenInFreshProcess(const std::string& side, int port) {
    // Qt's warnings come along, for the message when the screen did not come up.
    const std::string command = std::string("'") + LVX_W4_SCREEN_EXE + "' " + side + " '" +
                                LVX_MODULES_DIR + "' " + std::to_string(port) + " 2>&1";
    int status = 0;
    const std::string out = bench::Capture(command, status);
    const std::size_t report = out.rfind("opened ");
    std::istringstream line(report == std::string::npos ? std::string() : out.substr(report + 7));
    Opening opening;
    if (status != 0 || !(line >> opening.seconds >> opening.widgets >> opening.classes)) {
        throw std::runtime_error("the " + side + " screen did not come up: " + out);
    }
    return opening;
}

}  // namespace

int main(int argc, char** argv) {
    return bench::Main("W4", [&] {
        const bench::Options options = bench::ParseOptions(argc, argv);
        // Openings per side in a round, their median the round's figure.
        const int samples = options.size == bench::Size::Tiny    ? 1
                            : options.size == bench::Size::Quick ? 3
                                                                 : 5;
        FakeAppServer server;
        std::string moduleClasses;
        std::string plainClasses;
        int moduleWidgets = 0;
        int plainWidgets = 0;
        std::size_t openings = 0;
        const auto side = [&](const std::string& name, std::string& classes, int& widgets) {
            std::vector<double> seconds;
            for (int i = 0; i < samples; ++i) {
                const Opening opening = OpenInFreshProcess(name, server.Port());
                seconds.push_back(opening.seconds);
                classes = opening.classes;
                widgets = opening.widgets;
            }
            return bench::Median(seconds);
        };
        const auto [measured, reference] = bench::Interleaved(
            options.rounds,
            [&] {
                const double seconds = side("module", moduleClasses, moduleWidgets);
                openings += static_cast<std::size_t>(samples);
                return seconds;
            },
            [&] { return side("plain", plainClasses, plainWidgets); });

        const std::string figure = "IniProc until the screen is painted, module load included";
        const std::size_t asked = server.Requests().size();
        if (moduleClasses != plainClasses) {
            bench::PrintWrong("W4", figure,
                              "the trees differ: module " + std::to_string(moduleWidgets) + " (" +
                                  moduleClasses + "), plain " + std::to_string(plainWidgets) +
                                  " (" + plainClasses + ")");
        } else if (asked != openings) {
            bench::PrintWrong("W4", figure,
                              std::to_string(openings) + " screens opened " +
                                  std::to_string(asked) + " connections");
        } else {
            bench::Note("W4: " + std::to_string(moduleWidgets) + " widgets (" + moduleClasses +
                        ")");
            bench::PrintRow("W4", figure, measured * 1e3, reference * 1e3, "ms",
                            bench::Target::AtMost(2));
        }
    });
}
