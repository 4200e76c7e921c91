/*
 * Holds its connections weakly, so watching one never prolongs its life, and sweeps out the dead
 * ones at each tick of one timer.
 */
#include "appserver/http/loop.h"

#include "appserver/http/connection.h"

namespace appserver::httpd {

void Loop::Watch(std::weak_ptr<Connection> connection) {
    m_watched.push_back(std::move(connection));
    // Dead entries count until a sweep removes them, so size 1 means the list was empty and no
    // wait was pending.
    if (m_watched.size() == 1) {
        Arm();
    }
}

void Loop::Arm() {
    m_timer.expires_after(kTick);
    m_timer.async_wait([this](beast::error_code ec) {
        if (!ec) {
            Sweep();
        }
    });
}

void Loop::Sweep() {
    const Clock::time_point now = Clock::now();
    std::erase_if(m_watched, [now](const std::weak_ptr<Connection>& watched) {
        const ConnectionPtr connection = watched.lock();
        if (connection) {
            connection->ExpireBy(now);
        }
        return !connection;
    });
    if (!m_watched.empty()) {
        Arm();
    }
}

}  // namespace appserver::httpd
