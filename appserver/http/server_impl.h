#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "appserver/http/asio.h"
#include "appserver/http/health_probe.h"
#include "appserver/http/http_server.h"
#include "appserver/http/loop.h"
#include "appserver/http/metrics.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

namespace httpd {
class Connection;
using ConnectionPtr = std::shared_ptr<Connection>;
}  // namespace httpd

// What the server's loops and connections share.
class HttpServer::Impl final {
public:
    Impl(const RpcEndpoint& served, HttpOptions chosen);

    // These three run on the first loop.
    void Accept();
    void OnAccepted(httpd::Loop& loop, httpd::tcp::socket socket);
    void BeginStop();
    // At the connection limit: evicts a connection, by Connection::EvictionRank. False when
    // none may be. Under `mutex`.
    bool MakeRoom(std::vector<httpd::ConnectionPtr>& evicted);
    // Under `mutex`.
    void Forget(std::list<httpd::Connection*>::iterator entry);

    static std::vector<std::unique_ptr<httpd::Loop>> MakeLoops(int count);

    const RpcEndpoint& endpoint;
    const HttpOptions options;
    std::string expectedToken;  // empty when none is expected
    Metrics metrics;
    // Guards the list of connections and their registration. Declared before the loops,
    // since the handlers they destroy hold sessions that unregister themselves.
    std::mutex mutex;
    std::list<httpd::Connection*> sessions;
    httpd::Clock::time_point stopDeadline;  // set before `stopping`
    std::atomic<bool> stopping{false};
    // One event loop per thread, run by that thread alone: a connection's handlers, and its
    // short calls, stay on the thread of the loop it was given when it was accepted.
    std::vector<std::unique_ptr<httpd::Loop>> loops;
    // Keep the loops running while they have no connection, until a stop.
    std::vector<httpd::asio::executor_work_guard<httpd::asio::io_context::executor_type>> running;
    std::size_t nextLoop = 0;
    // On the first loop.
    httpd::tcp::acceptor acceptor;
    httpd::asio::steady_timer acceptRetry;
    httpd::asio::steady_timer graceTimer;
    // The calls run here, the long ones and the short ones apart. Declared after the loops:
    // their threads post into them until they are joined.
    httpd::asio::thread_pool workers;
    httpd::asio::thread_pool shortWorkers;
    httpd::HealthProbe health;
};

}  // namespace appserver
