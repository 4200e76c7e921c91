#pragma once

#include <functional>
#include <map>
#include <string>
#include <utility>

namespace ui {

// An event slot of a control: at most one handler, bound by name from the form definition
// or directly from code. Firing an unbound event does nothing.
template <class... Args>
class Event final {
public:
    using Handler = std::function<void(Args...)>;

    void Bind(std::string handlerName, Handler handler) {
        m_name = std::move(handlerName);
        m_handler = std::move(handler);
    }
    void Unbind() {
        m_name.clear();
        m_handler = nullptr;
    }
    bool IsBound() const { return static_cast<bool>(m_handler); }
    const std::string& HandlerName() const { return m_name; }

    void Fire(Args... args) const {
        if (m_handler) {
            m_handler(std::forward<Args>(args)...);
        }
    }

private:
    std::string m_name;
    Handler m_handler;
};

// Observers for the rendering layer and for data-aware controls: any number of listeners,
// removed by the id that Connect returns.
template <class... Args>
class Signal final {
public:
    using Listener = std::function<void(Args...)>;

    int Connect(Listener listener) {
        const int id = ++m_lastId;
        m_listeners.emplace(id, std::move(listener));
        return id;
    }
    void Disconnect(int id) { m_listeners.erase(id); }

    void Emit(Args... args) const {
        // A copy, so that a listener may disconnect itself while being called.
        const auto listeners = m_listeners;
        for (const auto& [id, listener] : listeners) {
            listener(args...);
        }
    }

private:
    int m_lastId = 0;
    std::map<int, Listener> m_listeners;
};

}  // namespace ui
