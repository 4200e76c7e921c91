#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

// What every workload of ./benchmark shares: its options, timing, and the rows it prints
// (the format is in bench/README.md).
namespace bench {

enum class Size { Tiny, Quick, Full };

struct Options {
    Size size = Size::Quick;
    int rounds = 5;
    // Where generated data is kept between runs.
    std::filesystem::path work = std::filesystem::temp_directory_path() / "lvx-bench";
};

// --size tiny|quick|full, --rounds N, --work DIR.
Options ParseOptions(int argc, char** argv);
const char* SizeName(Size size);

// A target on the ratio measured / reference.
struct Target {
    enum class Kind { AtMost, AtLeast, None };
    Kind kind = Kind::None;
    double ratio = 0;

    static Target AtMost(double ratio) { return {Kind::AtMost, ratio}; }
    static Target AtLeast(double ratio) { return {Kind::AtLeast, ratio}; }
    static Target None() { return {}; }
    std::string Text() const;
    bool Met(double ratio) const;
};

// One figure of the table. `unit` follows both numbers ("s", "MB"); a figure without a
// reference prints "-" in its place.
void PrintRow(const std::string& workload, const std::string& figure, double measured,
              double reference, const std::string& unit, Target target);
// An answer that failed its check: the figure is worthless, whatever its speed.
void PrintWrong(const std::string& workload, const std::string& figure, const std::string& why);
// Progress and notes, which ./benchmark shows apart from the table.
void Note(const std::string& text);

double Median(std::vector<double> values);

// Wall-clock seconds that `work` takes.
double Seconds(const std::function<void()>& work);

// `rounds` interleaved rounds of measure and reference, the order swapped every round so
// neither always runs on a warm cache; gives the medians (measured, reference).
std::pair<double, double> Interleaved(int rounds, const std::function<double()>& measure,
                                      const std::function<double()>& reference);

// Runs `command` in a shell and gives what it printed on stdout; `status` gets its exit
// status (as pclose gives it).
std::string Capture(const std::string& command, int& status);

// Runs a workload's body: an exception is reported as a wrong answer of the workload and
// makes the exit status 1; so does any PrintWrong.
int Main(const std::string& workload, const std::function<void()>& body);

}  // namespace bench
