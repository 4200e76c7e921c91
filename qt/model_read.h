#pragma once

// Internal to the Qt layer: texts of the model that Qt asks for by itself.

#include <QString>

#include <functional>
#include <string>

namespace qtui::detail {

// A text that Qt reads for itself (a paint, a size hint, assistive technology), through the
// dispatcher's read boundary: a read that fails gives an empty text, and its error is shown
// once Qt is back in its event loop.
QString ReadForQt(const std::function<std::string()>& read);

}  // namespace qtui::detail
