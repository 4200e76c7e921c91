#pragma once

#include <memory>
#include <string>

#include "framework/net/remote_object.h"
#include "framework/net/transport.h"

namespace net {

// JSON-RPC bodies over HTTP/1.1 with one kept-alive socket: GET /rpc/<name> opens, POST
// /rpc/<name> calls (docs/protocol.md).
class HttpTransport final : public Transport {
public:
    explicit HttpTransport(const Endpoint& endpoint);
    ~HttpTransport() override;

    Reply Open() override;
    Reply Exchange(const std::string& requestBody) override;

private:
    struct Socket;

    Reply Send(bool post, const std::string& body);
    void Connect();
    [[noreturn]] void Fail(const std::string& text);
    // After the request started going out: the server may have done it.
    [[noreturn]] void FailUnanswered(const std::string& text);
    [[noreturn]] void Fail(const AppServerError& error);

    Endpoint m_endpoint;
    std::string m_path;
    std::string m_where;  // host:port, for the messages and the Host header
    std::unique_ptr<Socket> m_socket;
};

// The transport of the program's openings.
std::unique_ptr<Transport> MakeHttpTransport(const Endpoint& endpoint);

}  // namespace net
