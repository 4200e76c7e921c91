#include "appserver/http/http_server.h"

#include <sched.h>

#include <algorithm>
#include <csignal>
#include <stdexcept>
#include <thread>
#include <vector>

#include "appserver/http/connection.h"
#include "appserver/http/server_impl.h"
#include "appserver/http/session.h"

namespace appserver {

using namespace httpd;

HttpServer::Impl::Impl(const RpcEndpoint& served, HttpOptions chosen)
    : endpoint(served),
      options(std::move(chosen)),
      loops(MakeLoops(options.loops)),
      acceptor(loops.front()->Context()),
      acceptRetry(loops.front()->Context()),
      graceTimer(loops.front()->Context()),
      workers(static_cast<std::size_t>(std::max(options.threads, 1))),
      shortWorkers(loops.size()),
      health(options.healthDeadline) {
    if (options.token) {
        expectedToken = *options.token;
    }
    for (const auto& loop : loops) {
        running.push_back(asio::make_work_guard(loop->Context()));
    }
}

std::vector<std::unique_ptr<Loop>> HttpServer::Impl::MakeLoops(int count) {
    if (count <= 0) {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
        // One loop a processor: more loops only take turns on the same processors, and their
        // SQLite connections queue on the log's shared read lock (measured on 2 and 4
        // processors: the same calls a second or more, a shorter tail). At least two, so that
        // a loop held by a call never holds every connection.
        count = std::clamp(count, 2, 32);
    }
    std::vector<std::unique_ptr<Loop>> made;
    for (int i = 0; i < count; ++i) {
        made.push_back(std::make_unique<Loop>());
    }
    return made;
}

void HttpServer::Impl::Accept() {
    Loop& loop = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor.async_accept(loop.Context(), [this, &loop](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: make room and try again shortly.
            std::vector<ConnectionPtr> evicted;
            {
                std::lock_guard lock(mutex);
                MakeRoom(evicted);
            }
            Connection::CloseAll(std::move(evicted));
            acceptRetry.expires_after(std::chrono::milliseconds(10));
            acceptRetry.async_wait([this](beast::error_code failed) {
                if (!failed) {
                    Accept();
                }
            });
            return;
        }
        OnAccepted(loop, std::move(socket));
        Accept();
    });
}

void HttpServer::Impl::OnAccepted(Loop& loop, tcp::socket socket) {
    beast::error_code ignored;
    // The client writes headers and body apart; without this each exchange waits for a
    // delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    // An answer is first written at once, which must never wait for the client.
    socket.non_blocking(true, ignored);
    std::vector<ConnectionPtr> evicted;
    bool room = true;
    {
        std::lock_guard lock(mutex);
        room = sessions.size() < options.maxConnections || MakeRoom(evicted);
    }
    Connection::CloseAll(std::move(evicted));
    if (room) {
        std::make_shared<Session>(*this, loop, std::move(socket))->Start();
    }
}

bool HttpServer::Impl::MakeRoom(std::vector<ConnectionPtr>& evicted) {
    const Clock::time_point now = Clock::now();
    Connection* first = nullptr;
    Connection::Eviction firstRank = Connection::Eviction::Never;
    for (Connection* session : sessions) {
        const Connection::Eviction rank = session->EvictionRank(now);
        if (rank != Connection::Eviction::Never &&
            (rank > firstRank || (rank == firstRank && session->Since() < first->Since()))) {
            first = session;
            firstRank = rank;
        }
    }
    if (first) {
        first->Evict(evicted);
    }
    return first != nullptr;
}

void HttpServer::Impl::Forget(std::list<Connection*>::iterator entry) {
    sessions.erase(entry);
    metrics.ConnectionClosed();
    if (stopping && sessions.empty()) {
        asio::post(loops.front()->Context(), [this] { graceTimer.cancel(); });
    }
}

void HttpServer::Impl::BeginStop() {
    if (stopping) {
        return;
    }
    stopDeadline = Clock::now() + options.stopGrace;
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    // A connection waiting for or receiving a request is dropped, one with a call under way
    // gets its answer first.
    std::vector<ConnectionPtr> evicted;
    bool empty = true;
    {
        std::lock_guard lock(mutex);
        for (Connection* session : std::vector<Connection*>(sessions.begin(), sessions.end())) {
            if (session->Evictable()) {
                session->Evict(evicted);
            }
        }
        empty = sessions.empty();
    }
    Connection::CloseAll(std::move(evicted));
    // Each loop ends once its last connection is gone.
    running.clear();
    if (empty) {
        return;
    }
    // Whatever the clients do, the answers under way get this long to go out.
    graceTimer.expires_at(stopDeadline);
    graceTimer.async_wait([this](beast::error_code ec) {
        if (ec) {
            return;
        }
        std::vector<ConnectionPtr> late;
        {
            std::lock_guard lock(mutex);
            for (Connection* session : std::vector<Connection*>(sessions.begin(), sessions.end())) {
                session->Evict(late);
            }
        }
        Connection::CloseAll(std::move(late));
    });
}

HttpServer::HttpServer(const RpcEndpoint& endpoint, HttpOptions options)
    : m_impl(std::make_unique<Impl>(endpoint, std::move(options))) {}

HttpServer::~HttpServer() = default;

int HttpServer::Bind() {
    // A client that goes away mid-answer must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    const HttpOptions& options = m_impl->options;
    const std::string where = options.host + ":" + std::to_string(options.port);
    try {
        tcp::resolver resolver(m_impl->loops.front()->Context());
        tcp::endpoint address =
            resolver.resolve(options.host, std::to_string(options.port))->endpoint();
        tcp::acceptor& acceptor = m_impl->acceptor;
        acceptor.open(address.protocol());
        // Reuse of a port in TIME_WAIT only: a port that another server holds is an error.
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(address);
        acceptor.listen(asio::socket_base::max_listen_connections);
        return acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& error) {
        throw std::runtime_error("cannot listen on " + where + ": " + error.code().message());
    }
}

void HttpServer::Serve() {
    m_impl->Accept();
    const auto run = [](asio::io_context& loop) {
        for (;;) {
            try {
                loop.run();
                return;
            } catch (const std::exception&) {
                // A handler failed (out of memory, most likely): its connection is dropped
                // with it, the others go on.
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_impl->loops.size(); ++i) {
        threads.emplace_back(run, std::ref(m_impl->loops[i]->Context()));
    }
    run(m_impl->loops.front()->Context());
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void HttpServer::Stop() {
    asio::post(m_impl->loops.front()->Context(), [impl = m_impl.get()] { impl->BeginStop(); });
}

void HttpServer::SetHealthCheck(std::function<void()> check) {
    m_impl->health.SetCheck(std::move(check));
}

Metrics& HttpServer::GetMetrics() {
    return m_impl->metrics;
}

}  // namespace appserver
