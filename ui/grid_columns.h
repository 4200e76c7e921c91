#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/control.h"

namespace ui {

// How a grid's columns share its width and how the user left them, decided from what the
// rendering measures; the rendering applies it.

// A column title on one line, or wrapped onto two at the blank that balances them; widths in
// pixels, margins included.
struct TitleFit {
    int oneLine = 0;
    int twoLines = 0;     // as oneLine for a title of one word
    std::string wrapped;  // the two lines joined by '\n'; the title itself when one word
};
TitleFit FitTitle(const std::string& title, const std::function<int(const std::string&)>& width);

struct ColumnNeeds {
    int fitted = 0;      // what its values and total need (FittedColumnWidths)
    TitleFit title;      // of its title
    int remembered = 0;  // the width the user left it; 0: none
    bool stretches = false;
};

struct ColumnArrangement {
    std::vector<int> widths;
    int titleLines = 1;  // the titles' height in lines: 2 when a title must wrap
};

// The widths of the columns for a view `room` pixels wide. A column needs its fitted width and
// its title on two lines. A width the user left wins, as far as half the room or what the
// column needs, whichever is more: a width remembered from a large window never pushes the
// figures out of a small one. Room to spare first puts the titles on one line, when it is
// enough for all of them, and then goes to the stretching column.
ColumnArrangement ArrangeColumns(const std::vector<ColumnNeeds>& columns, int room);

// The grid's columns (indices into Columns()) in the order to show them: the fields of
// `remembered` that the grid still has, in that order, then the others in the grid's order.
std::vector<int> ShownOrder(const std::vector<GridColumn>& columns,
                            const std::vector<std::string>& remembered);

// A column as shown: where it starts, relative to the view's left edge (negative once scrolled
// past), and how wide it is.
struct ColumnSpan {
    int column = 0;
    int left = 0;
    int width = 0;
};

// Where the totals line's caption stays in view as the grid scrolls sideways: in the first
// column, in the order shown, that sums nothing and shows enough of itself to hold the
// caption (`captionWidth`), else the first that shows at all, from where it enters the view.
// `shown` is in the order shown; nothing when no such column is in view.
std::optional<ColumnSpan> PlaceTotalsCaption(const std::vector<ColumnSpan>& shown,
                                             const std::vector<bool>& summed, int viewWidth,
                                             int captionWidth);

}  // namespace ui
