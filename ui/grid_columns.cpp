/*
 * Works out a grid's column layout from widths the caller has measured, keeping no state between
 * calls. The fit of each title, on one line or two, joins the column's other needs, and from these
 * the room is shared out. The order to show columns in and the place of the totals caption are
 * separate calculations on the same columns.
 */
#include "ui/grid_columns.h"

#include <algorithm>
#include <numeric>

namespace ui {

TitleFit FitTitle(const std::string& title, const std::function<int(const std::string&)>& width) {
    TitleFit fit{width(title), width(title), title};
    for (std::size_t blank = title.find(' '); blank != std::string::npos;
         blank = title.find(' ', blank + 1)) {
        const std::string first = title.substr(0, blank);
        const std::string second = title.substr(blank + 1);
        const int wider = std::max(width(first), width(second));
        // Only a strictly narrower split replaces the best so far, so the first of equals stays.
        // At ten pixels a character, "Unit price total" takes 160 on one line, 110 split after
        // "Unit" and 100 split after "price".
        if (wider < fit.twoLines) {
            fit.twoLines = wider;
            fit.wrapped = first + '\n' + second;
        }
    }
    return fit;
}

ColumnArrangement ArrangeColumns(const std::vector<ColumnNeeds>& columns, int room) {
    ColumnArrangement arranged;
    for (const ColumnNeeds& c : columns) {
        const int least = std::max(c.fitted, c.title.twoLines);
        // With a room of 400, a remembered 300 is cut to 200 when the column needs 90, but to 250
        // when it needs 250. A remembered width below the need is kept as it is.
        arranged.widths.push_back(
            c.remembered > 0 ? std::min(c.remembered, std::max(least, room / 2)) : least);
    }
    int spare = room - std::accumulate(arranged.widths.begin(), arranged.widths.end(), 0);
    // One line for every title, or wrap them all: the titles keep one height.
    int widening = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].remembered == 0) {
            widening += std::max(0, columns[i].title.oneLine - arranged.widths[i]);
        }
    }
    if (widening > 0 && widening <= spare) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].remembered == 0) {
                arranged.widths[i] = std::max(arranged.widths[i], columns[i].title.oneLine);
            }
        }
        spare -= widening;
    }
    const auto stretching = std::find_if(columns.begin(), columns.end(),
                                         [](const ColumnNeeds& c) { return c.stretches; });
    if (spare > 0 && stretching != columns.end()) {
        arranged.widths[static_cast<std::size_t>(stretching - columns.begin())] += spare;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) {
        // Tested on the final widths, since stretching may have made room for a title. A column
        // the user narrowed can alone give every title two lines.
        if (arranged.widths[i] < columns[i].title.oneLine) {
            arranged.titleLines = 2;
        }
    }
    return arranged;
}

std::vector<int> ShownOrder(const std::vector<GridColumn>& columns,
                            const std::vector<std::string>& remembered) {
    std::vector<int> order;
    const auto index = [&columns](const std::string& field) {
        const auto found =
            std::find_if(columns.begin(), columns.end(),
                         [&field](const GridColumn& c) { return c.fieldName == field; });
        return found == columns.end() ? -1 : static_cast<int>(found - columns.begin());
    };
    for (const std::string& field : remembered) {
        const int column = index(field);
        // Fields the grid has lost and repeats are skipped: columns a, b, c with c, x, c
        // remembered give 2, 0, 1.
        if (column >= 0 && std::find(order.begin(), order.end(), column) == order.end()) {
            order.push_back(column);
        }
    }
    for (int column = 0; column < static_cast<int>(columns.size()); ++column) {
        if (std::find(order.begin(), order.end(), column) == order.end()) {
            order.push_back(column);
        }
    }
    return order;
}

std::optional<ColumnSpan> PlaceTotalsCaption(const std::vector<ColumnSpan>& shown,
                                             const std::vector<bool>& summed, int viewWidth,
                                             int captionWidth) {
    std::optional<ColumnSpan> first;
    for (const ColumnSpan& span : shown) {
        const bool sums = span.column < static_cast<int>(summed.size()) &&
                          summed[static_cast<std::size_t>(span.column)];
        const int left = std::max(span.left, 0);
        const int right = std::min(span.left + span.width, viewWidth);
        if (sums || right <= left) {
            continue;
        }
        // The part hidden on the left is cut off: a span at -30, 100 wide, becomes one at 0, 70
        // wide.
        const ColumnSpan place{span.column, left, span.left + span.width - left};
        if (right - left >= captionWidth) {
            return place;
        }
        first = first ? first : place;
    }
    return first;
}

}  // namespace ui
