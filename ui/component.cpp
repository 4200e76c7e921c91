#include "ui/component.h"

#include <stdexcept>

namespace ui {

void Component::BindEvent(const std::string& eventName, const std::string& handlerName,
                          const AnyHandler&) {
    throw std::runtime_error(Name() + " has no event " + eventName + " (handler " + handlerName +
                             ")");
}

}  // namespace ui
