#include "ui/dispatcher.h"

#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "ui/abort.h"
#include "ui/application.h"

namespace ui {

namespace {

constexpr char kInternalError[] = "Erro interno do programa: a operação foi interrompida.";

struct DispatchState {
    Dispatcher::ErrorDisplay display;
    Dispatcher::Poster poster;
    std::deque<std::function<void()>> deferred;
    std::set<std::string> failedReads;  // reported already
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

// The text for the error display; nothing for an abort.
std::optional<std::string> MessageOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ActionAbort&) {
        return std::nullopt;
    } catch (const std::logic_error& e) {
        // A fault of the program, not of what the user did: say so, the developer's text below.
        return std::string(kInternalError) + "\n" + e.what();
    } catch (const std::exception& e) {
        return std::string(e.what());
    } catch (...) {
        return std::string(kInternalError);
    }
}

void Guarded(const std::function<void()>& action) {
    try {
        action();
    } catch (...) {
        if (const std::optional<std::string> message = MessageOf(std::current_exception())) {
            Display(*message);
        }
    }
}

}  // namespace

void Abort() {
    throw ActionAbort();
}

void Dispatcher::SetErrorDisplay(ErrorDisplay display) {
    State().display = std::move(display);
}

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

int Dispatcher::Depth() {
    return State().depth;
}

void Dispatcher::SetPoster(Poster poster) {
    State().poster = std::move(poster);
}

void Dispatcher::ReportFailedRead(const std::exception_ptr& error) {
    const std::optional<std::string> message = MessageOf(error);
    DispatchState& s = State();
    if (!message || !s.failedReads.insert(*message).second) {
        return;
    }
    // Never a modal box from inside the read: Qt may be painting.
    const auto show = [text = *message] { Display(text); };
    if (s.depth > 0) {
        Defer(show);
    } else if (s.poster) {
        s.poster(show);
    } else {
        show();
    }
}

}  // namespace ui
