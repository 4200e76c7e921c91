#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "appserver/http/asio.h"
#include "appserver/http/connection.h"
#include "appserver/http/reply.h"
#include "appserver/http/request_reading.h"
#include "appserver/http/routing.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver::httpd {

// The requests of one connection, one after the other: each read within its limits and its
// deadline, routed, worked on the loop or a worker, and answered. Everything but the long
// calls runs on the thread of its loop.
class Session final : public Connection {
public:
    using Connection::Connection;

    void Start();

private:
    std::shared_ptr<Session> Self();

    void WaitForRequest();
    void ReadRequest();
    void Parse();
    void ReadMore();
    bool OnHeader();
    void OnRequest();
    void Fail(beast::error_code ec);

    void Work(Routed::Job job);
    void AskHealth();
    void OnHealth(std::uint64_t asked, bool healthy);
    Reply Call();

    void Send(Reply reply);
    void WriteSome();
    void Written(beast::error_code ec);
    void Sent(beast::error_code ec, bool keepAlive);
    void Linger();
    void ReadAway();

    static std::size_t ReadAheadLimit(const HttpOptions& options);

    beast::flat_buffer m_buffer{ReadAheadLimit(m_server.options)};
    std::optional<Parser> m_parser;
    // Requests in a row already read when the answer ahead of them went out.
    int m_pipelined = 0;
    Response m_response;
    std::optional<http::response_serializer<http::string_body>> m_serializer;
    // The connection is closed after this answer, reading on a while.
    bool m_lingerAfter = false;
    RpcEndpoint::Incoming m_incoming;
    // The health check asked for, by number; 0 when none is awaited.
    std::uint64_t m_healthAsks = 0;
    std::uint64_t m_healthAwaited = 0;
    asio::steady_timer m_healthDeadline{m_loop};
    Clock::time_point m_received;
};

}  // namespace appserver::httpd
