/*
 * Shares one run of the check among its callers: Ask queues an answer and starts Run if none is
 * under way, and Run answers those queued when the check ends.
 */
#include "appserver/http/health_probe.h"

#include <exception>

namespace appserver::httpd {

void HealthProbe::Ask(Answer answer) {
    if (!m_check) {
        answer(true);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // An overdue run turns away new callers only; those already queued still wait for Run.
        if (!m_running || Clock::now() - m_started < m_deadline) {
            m_waiting.push_back(std::move(answer));
            if (!m_running) {
                m_running = true;
                m_started = Clock::now();
                asio::post(m_thread, [this] { Run(); });
            }
            return;
        }
    }
    answer(false);
}

void HealthProbe::Run() {
    bool healthy = true;
    try {
        m_check();
    } catch (const std::exception&) {
        healthy = false;
    }
    std::vector<Answer> waiting;
    {
        std::lock_guard lock(m_mutex);
        // Taken under the same lock that clears `m_running`, so a later Ask starts a new check
        // instead of joining a list already taken.
        waiting.swap(m_waiting);
        m_running = false;
    }
    for (Answer& answer : waiting) {
        answer(healthy);
    }
}

}  // namespace appserver::httpd
