#pragma once

#include <exception>
#include <functional>
#include <string>

namespace ui {

// The one entry from the platform into handlers. Every user action (a key, a click, a focus
// change, a window-state change) runs through Run: an ActionAbort is swallowed, any other
// exception goes to the error display, and the application keeps running. Nothing escapes
// Run. A message for the error display says what went wrong in the user's words on its first
// line; technical detail follows on the next lines. A std::runtime_error's text is shown as
// it is; a std::logic_error (a fault of the program) and anything else that is thrown are
// shown as an internal error, with their text as the detail.
class Dispatcher final {
public:
    using ErrorDisplay = std::function<void(const std::string& message)>;

    static void SetErrorDisplay(ErrorDisplay display);
    static void Run(const std::function<void()>& action);

    // A read the platform makes for itself, outside any user action: a paint, a size hint,
    // assistive technology asking for a text. Gives what `read` gives; when it raises an
    // error, `fallback` stands in for the value and the error goes to the error display once
    // (a repaint that fails the same way again shows nothing more), never from inside the
    // read: after the current Run, or once the platform is back in its event loop.
    template <class T>
    static T Read(const std::function<T()>& read, T fallback) {
        try {
            return read();
        } catch (...) {
            ReportFailedRead(std::current_exception());
            return fallback;
        }
    }
    // How the platform runs work once it is back in its event loop; without one, the report
    // of a failed read outside any Run is shown at once.
    using Poster = std::function<void(std::function<void()> task)>;
    static void SetPoster(Poster poster);

    // Work deferred until the outermost Run has finished (freeing a form from inside one of
    // its own handlers, say). Outside any Run it executes at once.
    static void Defer(std::function<void()> task);

    static int Depth();

private:
    static void ReportFailedRead(const std::exception_ptr& error);
};

}  // namespace ui
