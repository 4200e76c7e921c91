#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>

#include "ui/types.h"

namespace qtui {

// The colour that `color` stands for on this desktop; system colours come from `desktop`.
QColor ToQColor(const ui::Color& color, const QPalette& desktop);

// A control's background left at its default (which reads as RGB black) takes the colour of
// whatever is behind it.
bool IsDefaultBackground(const ui::Color& color);

// `font` over `base`: an empty name or a zero height keeps the base's.
QFont ToQFont(const ui::Font& font, const QFont& base);

QRect ToQRect(const ui::Rect& rect);

}  // namespace qtui
