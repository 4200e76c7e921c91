#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <vector>

#include "appserver/http/asio.h"

namespace appserver::httpd {

// GET /health asks the database through one check at a time, run on a thread of its own: the
// requests that come while it runs share its outcome, and once it has taken longer than the
// deadline they are answered unhealthy at once. So neither a locked database nor a flood of
// requests takes more than that thread and one check.
class HealthProbe final {
public:
    // Throws when the database does not answer.
    using Check = std::function<void()>;
    // Called once per Ask, on the probe's thread or on the caller's.
    using Answer = std::function<void(bool healthy)>;

    explicit HealthProbe(std::chrono::milliseconds deadline) : m_deadline(deadline) {}
    HealthProbe(const HealthProbe&) = delete;
    HealthProbe& operator=(const HealthProbe&) = delete;

    // Set before the first Ask. Without one, the server is healthy while it serves.
    void SetCheck(Check check) { m_check = std::move(check); }
    // Answers at once when there is no check or the one under way is overdue; otherwise
    // when the check under way, or the one it starts, ends. The caller bounds its own wait
    // by Deadline().
    void Ask(Answer answer);
    std::chrono::milliseconds Deadline() const { return m_deadline; }

private:
    void Run();

    const std::chrono::milliseconds m_deadline;
    Check m_check;
    std::mutex m_mutex;
    std::vector<Answer> m_waiting;
    bool m_running = false;
    Clock::time_point m_started;
    // Last: its thread runs Run until it is joined.
    asio::thread_pool m_thread{1};
};

}  // namespace appserver::httpd
