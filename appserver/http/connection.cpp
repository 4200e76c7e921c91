/*
 * Takes a connection from its place in the server's list through its phases to its closing. The
 * list entry and `m_registered` change under the server's mutex, the phase and its time are
 * atomics that other loops read, and the deadline belongs to the connection's own loop. Eviction
 * therefore has two steps: Evict removes the entry under the mutex, then CloseAll posts the
 * closing of the socket to its loop.
 */
#include "appserver/http/connection.h"

namespace appserver::httpd {

Connection::Connection(HttpServer::Impl& server, Loop& loop, tcp::socket socket)
    : m_server(server), m_home(loop), m_loop(loop.Context()), m_stream(std::move(socket)) {
    std::lock_guard lock(m_server.mutex);
    m_entry = m_server.sessions.insert(m_server.sessions.end(), this);
    m_server.metrics.ConnectionOpened();
}

Connection::~Connection() {
    Unregister();
}

namespace {

// A client that has taken no byte of its answer for this long is not reading it: the
// network of one that reads moves its answer on in milliseconds.
constexpr std::chrono::seconds kNotReadingAfter{1};

}  // namespace

bool Connection::Evictable() const {
    const Phase phase = m_phase.load(std::memory_order_relaxed);
    return phase == Phase::Waiting || phase == Phase::Reading || phase == Phase::Lingering;
}

Connection::Eviction Connection::EvictionRank(Clock::time_point now) const {
    switch (m_phase.load(std::memory_order_relaxed)) {
        case Phase::Lingering:
            return Eviction::Closing;
        case Phase::Writing:
            // Progressed renews Since(), so a client that last took a part 400 ms ago is kept, and
            // one silent for a full second may go.
            return now - Since() >= kNotReadingAfter ? Eviction::NotReading : Eviction::Never;
        case Phase::Waiting:
        case Phase::Reading:
            return Eviction::Quiet;
        case Phase::Working:
            break;
    }
    return Eviction::Never;
}

void Connection::Evict(std::vector<ConnectionPtr>& evicted) {
    if (!m_registered) {
        return;
    }
    m_registered = false;
    m_server.Forget(m_entry);
    // Empty when the last reference is already gone and the destructor is waiting for the mutex;
    // it then finds `m_registered` false and leaves the entry alone.
    if (ConnectionPtr self = weak_from_this().lock()) {
        evicted.push_back(std::move(self));
    }
}

void Connection::CloseAll(std::vector<ConnectionPtr> evicted) {
    for (ConnectionPtr& connection : evicted) {
        asio::io_context& loop = connection->m_loop;
        asio::post(loop, [self = std::move(connection)] { self->CloseSocket(); });
    }
}

void Connection::Enter(Phase phase) {
    m_phase.store(phase, std::memory_order_relaxed);
    m_since.store(Clock::now(), std::memory_order_relaxed);
}

bool Connection::EnterUnlessEvicted(Phase phase) {
    std::lock_guard lock(m_server.mutex);
    if (!m_registered) {
        return false;
    }
    Enter(phase);
    return true;
}

void Connection::ExpiresAfter(Clock::duration after) {
    m_deadline = Clock::now() + after;
    // Watched once; later calls only move the deadline that ExpireBy compares.
    if (!m_watched) {
        m_watched = true;
        m_home.Watch(weak_from_this());
    }
}

void Connection::ExpireBy(Clock::time_point now) {
    if (now >= m_deadline) {
        // Keeps later sweeps from closing the socket again.
        m_deadline = Clock::time_point::max();
        CloseSocket();
    }
}

void Connection::Close() {
    Unregister();
    CloseSocket();
}

void Connection::Unregister() {
    std::lock_guard lock(m_server.mutex);
    if (m_registered) {
        m_registered = false;
        m_server.Forget(m_entry);
    }
}

void Connection::CloseSocket() {
    beast::error_code ignored;
    // The error is ignored, as the peer may already have ended the connection.
    m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    m_stream.close();
}

}  // namespace appserver::httpd
