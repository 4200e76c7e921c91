#pragma once

#include <functional>
#include <string>

namespace ui {

// The one entry from the platform into handlers. Every user action (a key, a click, a focus
// change, a window-state change) runs through Run: an ActionAbort is swallowed, any other
// exception goes to the error display with its message text as it is, and the application
// keeps running. Nothing escapes Run.
class Dispatcher final {
public:
    using ErrorDisplay = std::function<void(const std::string& message)>;

    static void SetErrorDisplay(ErrorDisplay display);
    static void Run(const std::function<void()>& action);

    // Work deferred until the outermost Run has finished (freeing a form from inside one of
    // its own handlers, say). Outside any Run it executes at once.
    static void Defer(std::function<void()> task);

    static int Depth();
};

}  // namespace ui
