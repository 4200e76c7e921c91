#include "qt/convert.h"

#include <cstdlib>

namespace qtui {

QColor ToQColor(const ui::Color& color, const QPalette& desktop) {
    using System = ui::Color::System;
    switch (color.system) {
        case System::None:
            return QColor(color.red, color.green, color.blue);
        case System::WindowText:
            return desktop.color(QPalette::WindowText);
        case System::Window:
            return desktop.color(QPalette::Base);
        case System::InfoBackground:
            return desktop.color(QPalette::ToolTipBase);
        case System::ButtonFace:
            return desktop.color(QPalette::Button);
        case System::GrayText:
            return desktop.color(QPalette::Disabled, QPalette::Text);
    }
    return {};
}

bool IsDefaultBackground(const ui::Color& color) {
    return color == ui::Color::Of(ui::Color::System::None);
}

QFont ToQFont(const ui::Font& font, const QFont& base) {
    QFont result = base;
    if (!font.name.empty()) {
        result.setFamily(QString::fromStdString(font.name));
    }
    if (font.height != 0) {
        // Heights count pixels at 96 dots per inch; Qt scales pixel sizes for the screen.
        result.setPixelSize(std::abs(font.height));
    }
    result.setBold(font.bold);
    return result;
}

QRect ToQRect(const ui::Rect& rect) {
    return {rect.left, rect.top, rect.width, rect.height};
}

}  // namespace qtui
