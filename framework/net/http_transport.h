#pragma once

#include <memory>
#include <string>

#include "framework/net/transport.h"

namespace httplib {
class Client;
}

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
    Reply Send(const char* method, const std::string& body);

    Endpoint m_endpoint;
    std::string m_path;
    std::string m_where;  // host:port, for the messages
    std::unique_ptr<httplib::Client> m_client;
};

}  // namespace net
