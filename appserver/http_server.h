#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "appserver/rpc_endpoint.h"

namespace httplib {
class Server;
}

namespace appserver {

struct HttpOptions {
    std::string host = "127.0.0.1";
    int port = 8740;  // 0 picks a free port
    int threads = 8;
    std::optional<std::string> token;  // when set, every request must carry it as bearer
    std::size_t maxBodyBytes = 1 << 20;
    int readTimeoutSeconds = 20;
    int writeTimeoutSeconds = 20;
    // Also bounds how long a stop waits for idle keep-alive connections.
    int keepAliveSeconds = 5;
};

// HTTP/1.1 transport of one RPC endpoint: GET /rpc/<name> opens the object, POST
// /rpc/<name> carries a JSON-RPC request. Bodies over the limit (chunked or not) get 413 and
// the connection is closed, since the rest of the body was never read.
class HttpServer final {
public:
    HttpServer(const RpcEndpoint& endpoint, HttpOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Binds the listening socket; gives the port (the real one when 0 was asked). Throws
    // std::runtime_error when the address cannot be bound.
    int Bind();
    // Serves until Stop; requests under way are finished before it returns.
    void Serve();
    // Safe from any thread, also before Serve.
    void Stop();

private:
    void Route();

    const RpcEndpoint& m_endpoint;
    HttpOptions m_options;
    std::unique_ptr<httplib::Server> m_server;
    std::atomic<bool> m_serving{false};
    std::atomic<bool> m_stopRequested{false};
};

}  // namespace appserver
