#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "appserver/http/metrics.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8740;  // 0 picks a free port
    // Event loops, each on a thread of its own, that read and write the connections; 0: one
    // per processor this process may run on, at least 2 and up to 32. As many workers run the
    // short calls.
    int loops = 0;
    // Worker threads that run the long calls.
    int threads = 8;
    // Whether the short calls, lookups that only read, may run on the loop that read them,
    // sparing them two thread switches: only where a read can never wait for the database.
    bool shortCallsOnLoops = false;
    std::optional<std::string> token;  // when set, every request must carry it as bearer
    std::size_t maxBodyBytes = 1 << 20;
    std::size_t maxHeaderBytes = 8 * 1024;
    // Open connections at most; at the limit a new one takes the place of the connection
    // that has been quiet the longest without a call under way.
    std::size_t maxConnections = 1024;
    // A request must have fully arrived this long after its first byte.
    std::chrono::milliseconds requestTimeout{10'000};
    // How long a kept-alive connection may wait for its next request.
    std::chrono::milliseconds keepAliveTimeout{5'000};
    // How long the client may take to read an answer.
    std::chrono::milliseconds writeTimeout{20'000};
    // How long GET /health waits for the database before it answers 503.
    std::chrono::milliseconds healthDeadline{1'000};
    // After a stop, how long the answers of the calls under way may take to go out.
    std::chrono::milliseconds stopGrace{3'000};
};

// HTTP/1.1 transport of one RPC endpoint: GET /rpc/<name> opens the object, POST
// /rpc/<name> carries a JSON-RPC request, GET /health and GET /metrics serve the load
// balancer and the operator. A few event loops read and write the connections, each on a
// thread of its own, and run nothing that may wait for the database: the calls run on pools
// of workers (the short ones apart from the long ones, unless they cannot wait) and the
// health check on a thread of its own, so that a slow or idle client holds no thread and a
// call, however long it waits for the database, holds no loop. Bodies over the limit
// (chunked or not) get 413.
class HttpServer final {
public:
    HttpServer(const RpcEndpoint& endpoint, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; gives the port (the real one when 0 was asked). Throws
    // std::runtime_error when the address cannot be bound.
    int Bind();
    // Serves until Stop; the calls under way are finished and answered before it returns.
    void Serve();
    // Safe from any thread, also before Serve.
    void Stop();

    // Throws when the database does not answer; GET /health answers 503 then, or when it
    // has not returned within the health deadline. Set before Serve. Without it the server
    // is healthy while it serves.
    void SetHealthCheck(std::function<void()> check);
    Metrics& GetMetrics();

    class Impl;  // the event loop and its connections

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace appserver
