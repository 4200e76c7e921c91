#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <vector>

#include "appserver/http/asio.h"
#include "appserver/http/loop.h"
#include "appserver/http/server_impl.h"

namespace appserver::httpd {

// One client connection's lifetime: counted among the server's from its accept until it is
// closed or evicted, in a phase that says whether it may be evicted, and closed on its own
// loop. Lives as long as an operation on it is pending or a worker runs its call.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    // `socket` runs on `loop`.
    Connection(HttpServer::Impl& server, Loop& loop, tcp::socket socket);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Whether a stop drops the connection at once: it waits for, reads or lingers after a
    // request, with no call under way and no answer going out.
    bool Evictable() const;
    // Whom the connection limit evicts first, from the last: one closing anyway, then one
    // that does not read its answers (nothing of its answer has gone out for a while), then
    // the quietest idle one; never one with a call under way or an answer going out. Within
    // a rank, the one Since() the longest.
    enum class Eviction { Never, Quiet, NotReading, Closing };
    Eviction EvictionRank(Clock::time_point now) const;
    // Since the phase began, or, while writing, since a part of the answer last went out.
    Clock::time_point Since() const { return m_since.load(std::memory_order_relaxed); }

    // From another loop, under the server's mutex: the connection leaves the count at once
    // (a request it reads meanwhile is not run) and is closed on its own loop by CloseAll.
    void Evict(std::vector<ConnectionPtr>& evicted);

    // Outside the server's mutex: dropping the last reference to a connection takes it.
    static void CloseAll(std::vector<ConnectionPtr> evicted);

    // On its loop, at the loop's sweep: the socket is closed once the deadline has passed,
    // which ends the operation under way.
    void ExpireBy(Clock::time_point now);

protected:
    enum class Phase { Waiting, Reading, Working, Writing, Lingering };

    void Enter(Phase phase);
    // A part of the answer has gone out.
    void Progressed() { m_since.store(Clock::now(), std::memory_order_relaxed); }
    // Enters `phase` unless the connection was evicted meanwhile (its close is on the way).
    bool EnterUnlessEvicted(Phase phase);
    void Close();
    // On the loop: what is under way must be done within `after`, or the connection is
    // closed; a new deadline replaces the one before.
    void ExpiresAfter(Clock::duration after);
    void ExpiresNever() { m_deadline = Clock::time_point::max(); }

    HttpServer::Impl& m_server;
    Loop& m_home;
    asio::io_context& m_loop;
    beast::tcp_stream m_stream;

private:
    void Unregister();
    void CloseSocket();

    std::atomic<Phase> m_phase{Phase::Waiting};
    std::atomic<Clock::time_point> m_since{Clock::now()};
    std::list<Connection*>::iterator m_entry;
    bool m_registered = true;  // under the server's mutex
    // On the loop.
    Clock::time_point m_deadline = Clock::time_point::max();
    bool m_watched = false;
};

}  // namespace appserver::httpd
