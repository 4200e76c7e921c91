#pragma once

#include <QIcon>
#include <QSize>
#include <QString>

#include <string>

namespace qtui {

// Where a glyph resource lives: ":/..." and absolute paths as they are; any other name is
// looked up among the built-in resources first (":/glyphs/print.svg" for "glyphs/print.svg")
// and else taken as a file path.
QString GlyphPath(const std::string& resource);

// A glyph holds `count` images of equal width side by side: the first for the normal look,
// the second for the disabled one.
struct Glyph {
    QIcon icon;  // null when the resource is missing or unreadable
    QSize size;  // of one image; empty when it cannot be read
};

// The glyph read once in the process (again when its file changes), drawn for the pixel
// ratios of the screens there are. GUI thread only.
Glyph LoadGlyph(const std::string& resource, int count = 2);

}  // namespace qtui
