#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include "appserver/http/asio.h"

namespace appserver::httpd {

class Connection;

// An event loop, run by one thread alone, and the deadlines of its connections: one coarse
// timer checks them all, where a timer of each stream, re-armed at every read and write,
// cost two system calls a request. The timer runs only while the loop has connections, so
// that a stopped server's loop ends once its last one is gone.
class Loop final {
public:
    Loop() = default;
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    asio::io_context& Context() { return m_context; }

    // On the loop: the connection's deadline is checked while it lives.
    void Watch(std::weak_ptr<Connection> connection);

    // How late a deadline may be noticed, at most.
    static constexpr std::chrono::milliseconds kTick{100};

private:
    void Arm();
    void Sweep();

    asio::io_context m_context{1};
    asio::steady_timer m_timer{m_context};
    std::vector<std::weak_ptr<Connection>> m_watched;
};

}  // namespace appserver::httpd
