#pragma once

#include <exception>

namespace ui {

// Ends the current user action silently: the dispatcher swallows it, nothing after the
// throw runs, and no message is shown.
class ActionAbort final : public std::exception {
public:
    const char* what() const noexcept override { return "action aborted"; }
};

[[noreturn]] void Abort();

}  // namespace ui
