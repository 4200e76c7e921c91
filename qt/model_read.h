#pragma once

// Internal to the Qt layer: texts of the model that Qt asks for by itself.

#include <QString>

#include <functional>
#include <string>

#include "ui/dispatcher.h"

namespace qtui::detail {

// Failed reads are reported from Qt's event loop.
void PostReportsToTheEventLoop();

// A value that Qt reads for itself (a paint, a size hint, assistive technology), through the
// dispatcher's read boundary: a read that fails gives `fallback`, and its error is shown once
// Qt is back in its event loop.
template <class T>
T ReadForQt(const std::function<T()>& read, T fallback) {
    PostReportsToTheEventLoop();
    return ui::Dispatcher::Read<T>(read, std::move(fallback));
}
// A text, empty when the read fails.
QString ReadForQt(const std::function<std::string()>& read);

}  // namespace qtui::detail
