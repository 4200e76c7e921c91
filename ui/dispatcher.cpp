#include "ui/dispatcher.h"

#include <deque>
#include <exception>
#include <utility>

#include "ui/abort.h"
#include "ui/application.h"

namespace ui {

namespace {

struct DispatchState {
    Dispatcher::ErrorDisplay display;
    std::deque<std::function<void()>> deferred;
    int depth = 0;
};

DispatchState& State() {
    static DispatchState state;
    return state;
}

void Display(const std::string& message) {
    // The display is the last stop: an error raised by showing an error has nowhere to go.
    try {
        if (State().display) {
            State().display(message);
        } else {
            Application::Instance().ShowError(message);
        }
    } catch (...) {
    }
}

void Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (const ActionAbort&) {
    } catch (const std::exception& e) {
        Display(e.what());
    } catch (...) {
        Display("Erro inesperado.");
    }
}

}  // namespace

void Abort() { throw ActionAbort(); }

void Dispatcher::SetErrorDisplay(ErrorDisplay display) { State().display = std::move(display); }

void Dispatcher::Run(const std::function<void()>& action) {
    DispatchState& s = State();
    ++s.depth;
    Guarded(action);
    if (s.depth == 1) {
        // Deferred work runs at depth 1 too, so that what it defers in turn joins the queue.
        while (!s.deferred.empty()) {
            const std::function<void()> task = std::move(s.deferred.front());
            s.deferred.pop_front();
            Guarded(task);
        }
    }
    --s.depth;
}

void Dispatcher::Defer(std::function<void()> task) {
    if (State().depth == 0) {
        Run(task);
    } else {
        State().deferred.push_back(std::move(task));
    }
}

int Dispatcher::Depth() { return State().depth; }

}  // namespace ui
