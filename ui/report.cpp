#include "ui/report.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <utility>

namespace ui {

namespace {

double Sum(const std::vector<double>& values) {
    return std::accumulate(values.begin(), values.end(), 0.0);
}

// The text split after its last blank that leaves a first line of at most `width`; nothing
// when even the first word is wider.
std::optional<std::pair<std::string, std::string>> Wrap(const std::string& text, double width,
                                                        const ReportRuler& ruler) {
    for (std::size_t blank = text.rfind(' '); blank != std::string::npos && blank > 0;
         blank = text.rfind(' ', blank - 1)) {
        const std::string first = text.substr(0, blank);
        if (ruler.body(first) <= width) {
            return std::make_pair(first, text.substr(blank + 1));
        }
    }
    return std::nullopt;
}

ReportPlan::Cell PlanTextCell(const std::string& text, double width, const ReportRuler& ruler) {
    const double room = width - 2 * ruler.padding;
    const double needed = ruler.body(text);
    if (needed <= room) {
        return {{text}, 1};
    }
    if (needed * ReportPlan::kSmallestScale <= room) {
        // Rounded down a little: a font's width does not shrink exactly with its size.
        return {{text}, std::floor(room / needed * 50) / 50};
    }
    if (auto lines = Wrap(text, room, ruler)) {
        return {{std::move(lines->first), std::move(lines->second)}, 1};
    }
    return {{text}, 1};
}

// Gives each of `widths` up to its `limit` from `room`, the narrowest first and an even share
// at a time, so that a short text keeps all it needs and the long ones share the rest.
void Share(std::vector<double>& widths, const std::vector<double>& limits,
           const std::vector<std::size_t>& columns, double room) {
    std::vector<std::size_t> order = columns;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return limits[a] - widths[a] < limits[b] - widths[b];
    });
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        const double share = room / static_cast<double>(order.size() - k);
        const double given = std::min(share, limits[i] - widths[i]);
        widths[i] += given;
        room -= given;
    }
}

}  // namespace

std::string Report::PageText(int page, int pages) {
    return "Página " + std::to_string(page) + " de " + std::to_string(pages);
}

ReportPlan PlanReport(const Report& report, const ReportRuler& ruler) {
    const std::size_t count = report.columns.size();
    const double padding = 2 * ruler.padding;
    // What each column needs to cut nothing; a title wraps, so its longest word must fit.
    std::vector<double> titles(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& title = report.columns[i].title;
        for (std::size_t start = 0; start <= title.size();) {
            const std::size_t end = std::min(title.find(' ', start), title.size());
            titles[i] = std::max(titles[i], ruler.bold(title.substr(start, end - start)) + padding);
            start = end + 1;
        }
    }
    std::vector<double> needed = titles;
    for (const auto& row : report.rows) {
        for (std::size_t i = 0; i < std::min(count, row.size()); ++i) {
            needed[i] = std::max(needed[i], ruler.body(row[i]) + padding);
        }
    }
    for (std::size_t i = 0; i < std::min(count, report.totals.size()); ++i) {
        needed[i] = std::max(needed[i], ruler.bold(report.totals[i]) + padding);
    }

    ReportPlan plan;
    const double total = Sum(needed);
    if (total <= ruler.pageWidth) {
        for (double width : needed) {
            plan.widths.push_back(total > 0 ? width * ruler.pageWidth / total : 0);
        }
    } else {
        // The numbers keep what they need; the texts share the rest, each its title first.
        std::vector<std::size_t> texts;
        double numbers = 0;
        double textTitles = 0;
        plan.widths = needed;
        for (std::size_t i = 0; i < count; ++i) {
            if (report.columns[i].numeric) {
                numbers += needed[i];
            } else {
                texts.push_back(i);
                plan.widths[i] = titles[i];
                textTitles += titles[i];
            }
        }
        const double room = ruler.pageWidth - numbers;
        if (room >= textTitles) {
            Share(plan.widths, needed, texts, room - textTitles);
        } else {
            // Not even the numbers fit: every column gives way alike.
            for (std::size_t i = 0; i < count; ++i) {
                plan.widths[i] = needed[i] * ruler.pageWidth / total;
            }
        }
    }

    const auto line = [&](const std::vector<std::string>& texts, bool totals) {
        ReportPlan::Line planned;
        for (std::size_t i = 0; i < count; ++i) {
            const std::string text = i < texts.size() ? texts[i] : std::string();
            planned.cells.push_back(report.columns[i].numeric || totals
                                        ? ReportPlan::Cell{{text}, 1}
                                        : PlanTextCell(text, plan.widths[i], ruler));
            planned.height =
                std::max(planned.height, static_cast<int>(planned.cells.back().lines.size()));
        }
        plan.lines.push_back(std::move(planned));
    };
    for (const auto& row : report.rows) {
        line(row, false);
    }
    if (!report.totals.empty()) {
        line(report.totals, true);
    }

    const int perPage = std::max(1, static_cast<int>(ruler.rowsHeight / ruler.lineHeight));
    int first = 0;
    int used = 0;
    for (int i = 0; i < static_cast<int>(plan.lines.size()); ++i) {
        const int height = plan.lines[static_cast<std::size_t>(i)].height;
        if (used > 0 && used + height > perPage) {
            plan.pages.emplace_back(first, i);
            first = i;
            used = 0;
        }
        used += height;
    }
    plan.pages.emplace_back(first, static_cast<int>(plan.lines.size()));
    return plan;
}

}  // namespace ui
