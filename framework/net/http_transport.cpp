#include "framework/net/http_transport.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "framework/net/rpc_client.h"
#include "protocol/rpc.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void Fail(const std::string& text) {
    throw AppServerError(text);
}

// Stops the client's exchange once the deadline passes. The socket's own timeouts bound
// each wait for data only, so a server that trickles its answer would hold the call for as
// long as it likes; shutting the socket down ends any read or write under way.
class Watchdog final {
public:
    Watchdog(httplib::Client& client, Clock::time_point deadline)
        : m_thread([this, &client, deadline] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_until(lock, deadline, [this] { return m_finished; })) {
                  m_fired = true;
                  client.stop();
              }
          }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool Fired() {
        const std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;  // last: it starts once the state above exists
};

std::string Size(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20)) {
        return std::to_string(bytes >> 20) + " MB";
    }
    if (bytes >= 1024) {
        return std::to_string(bytes >> 10) + " KB";
    }
    return std::to_string(bytes) + " bytes";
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
    return Send("GET", {});
}

Reply HttpTransport::Exchange(const std::string& requestBody) {
    return Send("POST", requestBody);
}

// The whole exchange, from the first byte sent to the last received, within the timeout;
// the body within the size limit, refused as soon as it is announced or passes it.
Reply HttpTransport::Send(const char* method, const std::string& body) {
    httplib::Request request;
    request.method = method;
    request.path = m_path;
    if (!body.empty()) {
        request.body = body;
        request.set_header("Content-Type", "application/json");
    }
    Reply reply;
    bool tooLarge = false;
    const std::size_t limit = m_endpoint.maxAnswerBytes;
    request.response_handler = [&](const httplib::Response& response) {
        const std::string length = response.get_header_value("Content-Length");
        std::uint64_t announced = 0;
        std::from_chars(length.data(), length.data() + length.size(), announced);
        tooLarge = announced > limit;
        if (!tooLarge && announced > 0) {
            reply.body.reserve(announced + kReplyRoom);
        }
        return !tooLarge;
    };
    request.content_receiver = [&](const char* data, std::size_t size, std::uint64_t,
                                   std::uint64_t) {
        tooLarge = reply.body.size() + size > limit;
        if (!tooLarge) {
            reply.body.append(data, size);
        }
        return !tooLarge;
    };

    const auto started = Clock::now();
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    bool sent = false;
    bool timedOut = false;
    {
        Watchdog watchdog(*m_client, started + m_endpoint.timeout);
        sent = m_client->send(request, response, error);
        timedOut = watchdog.Fired();
    }
    if (sent) {
        reply.status = response.status;
        return reply;
    }
    const std::string server = "O servidor de aplicação em " + m_where;
    if (tooLarge) {
        Fail("A resposta do servidor de aplicação em " + m_where +
             " passa do limite configurado de " + Size(limit) + ".");
    }
    if (timedOut ||
        (error == httplib::Error::Read && Clock::now() - started >= m_endpoint.timeout)) {
        Fail(server + " não respondeu em " + std::to_string(m_endpoint.timeout.count()) + " ms.");
    }
    switch (error) {
        case httplib::Error::Connection:
        case httplib::Error::ConnectionTimeout:
            Fail("Não foi possível conectar ao servidor de aplicação em " + m_where + ".");
        case httplib::Error::Read:
            Fail(server + " encerrou a conexão antes de concluir a resposta.");
        case httplib::Error::Write:
            Fail("Falha ao enviar o pedido ao servidor de aplicação em " + m_where + ".");
        default:
            Fail("Falha na comunicação com o servidor de aplicação em " + m_where + " (" +
                 httplib::to_string(error) + ").");
    }
}

}  // namespace net
