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
// the second for the disabled one. A missing or unreadable resource gives a null icon.
QIcon GlyphIcon(const std::string& resource, int count = 2);

// The size of one image of the glyph; empty when it cannot be read.
QSize GlyphSize(const std::string& resource, int count = 2);

}  // namespace qtui
