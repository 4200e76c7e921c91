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
    void ReadHeader();
    void OnHeader(beast::error_code ec);
    void ReadBody();
    void OnBody(beast::error_code ec);
    void Fail(beast::error_code ec);

    void Work(Routed::Job job);
    void AskHealth();
    void OnHealth(std::uint64_t asked, bool healthy);
    Reply Call();

    void Send(Reply reply);
    void Linger();
    void ReadAway();

    beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    Response m_response;
    RpcEndpoint::Incoming m_incoming;
    // The health check asked for, by number; 0 when none is awaited.
    std::uint64_t m_healthAsks = 0;
    std::uint64_t m_healthAwaited = 0;
    asio::steady_timer m_healthDeadline{m_loop};
    Clock::time_point m_received;
};

}  // namespace appserver::httpd
