#pragma once

#include <functional>
#include <string>
#include <vector>

namespace ui {

struct ReportColumn {
    std::string title;
    int width = 0;  // the grid's width in pixels, for the proportions on paper
    bool numeric = false;
};

// A grid laid out as a printed report; the rendering paginates it.
struct Report {
    std::string title;
    std::vector<std::string> heading;  // lines under the title
    std::vector<ReportColumn> columns;
    std::vector<std::vector<std::string>> rows;  // display texts
    std::vector<std::string> totals;             // empty: no totals line
    std::string printed;                         // when it was printed, as shown

    static std::string PageText(int page, int pages);  // "Página 1 de 3"
};

// The widths of texts on paper as the rendering measures them, in its units.
struct ReportRuler {
    std::function<double(const std::string&)> body;  // a cell in the body font
    std::function<double(const std::string&)> bold;  // a column title or a total
    double padding = 0;                              // inside a cell, on each side
    double pageWidth = 0;
    double lineHeight = 0;  // of one line of a row
    double rowsHeight = 0;  // what each page has for rows, under the titles and above the foot
};

// How a report goes on paper. Number columns are as wide as their widest value, total and
// title word; the text columns share what the page has left, up to their widest text, so that
// a page with room cuts nothing and spreads what it has over every column in proportion. A
// text still too wide for its column is set in a smaller font, down to kSmallestScale, or else
// wrapped onto a second line; only what two lines cannot hold is cut.
struct ReportPlan {
    static constexpr double kSmallestScale = 0.8;

    struct Cell {
        std::vector<std::string> lines;  // one, or two for a wrapped text
        double scale = 1;                // of the font
    };
    struct Line {
        std::vector<Cell> cells;
        int height = 1;  // in lines
    };

    std::vector<double> widths;
    std::vector<Line> lines;  // the rows, then the totals line if there is one
    // The lines on each page: [first, end) of `lines`.
    std::vector<std::pair<int, int>> pages;
};

ReportPlan PlanReport(const Report& report, const ReportRuler& ruler);

}  // namespace ui
