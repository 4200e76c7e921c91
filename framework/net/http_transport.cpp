#include "framework/net/http_transport.h"

#include <httplib.h>

#include <chrono>

#include "framework/net/rpc_client.h"
#include "protocol/rpc.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
    throw AppServerError(text);
}

[[noreturn]] void FailTransport(httplib::Error error, const std::string& where,
                                std::chrono::milliseconds timeout, Clock::time_point started) {
    const std::string server = "O servidor de aplicação em " + where;
    switch (error) {
        case httplib::Error::Connection:
        case httplib::Error::ConnectionTimeout:
            Fail("Não foi possível conectar ao servidor de aplicação em " + where + ".");
        case httplib::Error::Read:
            // The read timeout and a socket closed early both end as a read error.
            if (Clock::now() - started >= timeout) {
                Fail(server + " não respondeu em " + std::to_string(timeout.count()) + " ms.");
            }
            Fail(server + " encerrou a conexão antes de concluir a resposta.");
        case httplib::Error::Write:
            Fail("Falha ao enviar o pedido ao servidor de aplicação em " + where + ".");
        default:
            Fail("Falha na comunicação com o servidor de aplicação em " + where + " (" +
                 httplib::to_string(error) + ").");
    }
}

}  // namespace

HttpTransport::HttpTransport(const Endpoint& endpoint)
    : m_endpoint(endpoint),
      m_path(proto::ObjectPath(endpoint.serverName)),
      m_where(endpoint.host + ":" + std::to_string(endpoint.port)),
      m_client(std::make_unique<httplib::Client>(endpoint.host, endpoint.port)) {
    m_client->set_keep_alive(true);
    // A request goes out as headers and body; without this the body waits for the
    // server's delayed acknowledgement.
    m_client->set_tcp_nodelay(true);
    m_client->set_url_encode(false);
    m_client->set_connection_timeout(endpoint.timeout);
    m_client->set_read_timeout(endpoint.timeout);
    m_client->set_write_timeout(endpoint.timeout);
    if (!endpoint.token.empty()) {
        m_client->set_bearer_token_auth(endpoint.token);
    }
}

HttpTransport::~HttpTransport() = default;

Reply HttpTransport::Open() {
    const auto started = Clock::now();
    auto res = m_client->Get(m_path.c_str());
    if (!res) {
        FailTransport(res.error(), m_where, m_endpoint.timeout, started);
    }
    return Reply{res->status, std::move(res->body)};
}

Reply HttpTransport::Exchange(const std::string& requestBody) {
    const auto started = Clock::now();
    auto res = m_client->Post(m_path.c_str(), requestBody, "application/json");
    if (!res) {
        FailTransport(res.error(), m_where, m_endpoint.timeout, started);
    }
    return Reply{res->status, std::move(res->body)};
}

}  // namespace net
