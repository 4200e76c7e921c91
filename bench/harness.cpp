#include "bench/harness.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <stdexcept>

namespace bench {
namespace {

bool g_wrong = false;

std::string Fixed(double value, int places) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

// Three significant digits or more, so that small and large figures both read well.
std::string Figure(double value) {
    double magnitude = value < 0 ? -value : value;
    return Fixed(value, magnitude >= 100 ? 0 : magnitude >= 10 ? 1 : magnitude >= 1 ? 2 : 3);
}

std::string Short(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            throw std::invalid_argument(arg + " needs a value");
        }
        std::string value = argv[++i];
        if (arg == "--size") {
            if (value == "tiny") {
                options.size = Size::Tiny;
            } else if (value == "quick") {
                options.size = Size::Quick;
            } else if (value == "full") {
                options.size = Size::Full;
            } else {
                throw std::invalid_argument("--size is tiny, quick or full");
            }
        } else if (arg == "--rounds") {
            options.rounds = std::max(1, std::stoi(value));
        } else if (arg == "--work") {
            options.work = value;
        } else {
            throw std::invalid_argument("unknown option " + arg);
        }
    }
    std::filesystem::create_directories(options.work);
    return options;
}

const char* SizeName(Size size) {
    switch (size) {
        case Size::Tiny:
            return "tiny";
        case Size::Quick:
            return "quick";
        case Size::Full:
            return "full";
    }
    return "";
}

std::string Target::Text() const {
    switch (kind) {
        case Kind::AtMost:
            return "<= " + Short(ratio);
        case Kind::AtLeast:
            return ">= " + Short(ratio);
        case Kind::None:
            return "-";
    }
    return "-";
}

bool Target::Met(double measured) const {
    switch (kind) {
        case Kind::AtMost:
            return measured <= ratio;
        case Kind::AtLeast:
            return measured >= ratio;
        case Kind::None:
            return true;
    }
    return false;
}

void PrintRow(const std::string& workload, const std::string& figure, double measured,
              double reference, const std::string& unit, Target target) {
    const bool hasReference = reference > 0;
    const double ratio = hasReference ? measured / reference : measured;
    const std::string verdict =
        target.kind == Target::Kind::None ? "info" : (target.Met(ratio) ? "pass" : "fail");
    std::cout << "row\t" << workload << '\t' << figure << '\t' << Figure(measured) << ' ' << unit
              << '\t' << (hasReference ? Figure(reference) + " " + unit : "-") << '\t'
              << (hasReference ? Fixed(ratio, 2) : "-") << '\t' << target.Text() << '\t' << verdict
              << std::endl;
}

void PrintWrong(const std::string& workload, const std::string& figure, const std::string& why) {
    g_wrong = true;
    std::cout << "row\t" << workload << '\t' << figure << "\t-\t-\t-\t-\twrong" << std::endl;
    Note(workload + ": " + why);
}

void Note(const std::string& text) {
    std::cerr << text << std::endl;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Seconds(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::pair<double, double> Interleaved(int rounds, const std::function<double()>& measure,
                                      const std::function<double()>& reference) {
    std::vector<double> measured;
    std::vector<double> referenced;
    for (int round = 0; round < rounds; ++round) {
        if (round % 2 == 0) {
            measured.push_back(measure());
            referenced.push_back(reference());
        } else {
            referenced.push_back(reference());
            measured.push_back(measure());
        }
    }
    return {Median(measured), Median(referenced)};
}

std::string Capture(const std::string& command, int& status) {
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        throw std::runtime_error("cannot start " + command);
    }
    std::string out;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        out += buffer;
    }
    status = pclose(pipe);
    return out;
}

int Main(const std::string& workload, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& error) {
        PrintWrong(workload, "(did not run)", error.what());
    }
    return g_wrong ? 1 : 0;
}

}  // namespace bench
