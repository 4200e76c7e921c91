#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <variant>

#include "ui/event.h"
#include "ui/types.h"

namespace ui {

class Component;
class Field;

// The handler shapes that a definition can bind by name.
using NotifyHandler = std::function<void(Component& sender)>;
using CloseHandler = std::function<void(Component& sender, CloseAction& action)>;
using FlagHandler = std::function<void(Component& sender, bool& flag)>;
using GetTextHandler = std::function<void(Field& field, std::string& text, bool displayText)>;
using AnyHandler = std::variant<NotifyHandler, CloseHandler, FlagHandler, GetTextHandler>;

// Binds `event` to `handler` when the handler has the event's shape; any other shape is a
// std::runtime_error naming the handler and the event (`eventName` says whose event it is).
template <class... Args>
void BindNamed(Event<Args...>& event, const AnyHandler& handler, const std::string& handlerName,
               const std::string& eventName) {
    using Shape = std::function<void(Args...)>;
    const Shape* shaped = std::get_if<Shape>(&handler);
    if (shaped == nullptr) {
        throw std::runtime_error("handler " + handlerName + " has the wrong shape for " +
                                 eventName);
    }
    event.Bind(handlerName, *shaped);
}

}  // namespace ui
