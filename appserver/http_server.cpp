#include "appserver/http_server.h"

#include <httplib.h>

#include <chrono>
#include <csignal>
#include <stdexcept>
#include <thread>

#include "appserver/text.h"

namespace appserver {
namespace {

constexpr const char* kJson = "application/json";
constexpr std::size_t kDrainFactor = 8;

// An answer after which the connection is closed. httplib keeps a connection alive whatever
// the handler says, so a content provider that reports failure once the body is written is
// what makes it close; it is used where part of the request was left unread.
void AnswerAndClose(httplib::Response& res, int status, std::string body) {
    res.status = status;
    res.set_header("Connection", "close");
    auto shared = std::make_shared<std::string>(std::move(body));
    res.set_content_provider(
        shared->size(), kJson,
        [shared](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            sink.write(shared->data() + offset, length);
            return false;
        });
}

bool IsJsonContent(const httplib::Request& req) {
    std::string type = req.get_header_value("Content-Type");
    std::string media = std::string(TrimBlanks(type.substr(0, type.find(';'))));
    for (char& c : media) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return media == kJson;
}

}  // namespace

HttpServer::HttpServer(const RpcEndpoint& endpoint, HttpOptions options)
    : m_endpoint(endpoint),
      m_options(std::move(options)),
      m_server(std::make_unique<httplib::Server>()) {
    Route();
}

HttpServer::~HttpServer() = default;

void HttpServer::Route() {
    httplib::Server& server = *m_server;
    const int threads = m_options.threads > 0 ? m_options.threads : 1;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server.set_tcp_nodelay(true);
    // httplib's default also sets SO_REUSEPORT, which would let a second server share the
    // port and take half of the connections; a port in use must be an error.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_read_timeout(m_options.readTimeoutSeconds, 0);
    server.set_write_timeout(m_options.writeTimeoutSeconds, 0);
    server.set_keep_alive_timeout(m_options.keepAliveSeconds);
    server.set_keep_alive_max_count(1000);
    server.set_payload_max_length(m_options.maxBodyBytes);

    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!m_options.token) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        std::string given = req.get_header_value("Authorization");
        if (ConstantTimeEquals(given, "Bearer " + *m_options.token)) {
            return httplib::Server::HandlerResponse::Unhandled;
        }
        res.set_header("WWW-Authenticate", "Bearer");
        AnswerAndClose(res, 401, proto::EncodeErrorBody("Não autorizado."));
        return httplib::Server::HandlerResponse::Handled;
    });

    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty() && !res.content_provider_) {
            res.set_content(proto::EncodeErrorBody("Recurso não encontrado ou pedido inválido."),
                            kJson);
        }
    });

    server.Get(R"(/rpc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res) {
        if (req.matches[1] != m_endpoint.ObjectName()) {
            res.status = 404;
            res.set_content(proto::EncodeErrorBody("Objeto " + std::string(req.matches[1]) +
                                                   " não registrado no servidor de aplicação."),
                            kJson);
            return;
        }
        res.set_content(m_endpoint.OpeningBody(), kJson);
    });

    server.Post(R"(/rpc/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& reader) {
        const std::size_t limit = m_options.maxBodyBytes;
        // A body over the limit is read on and thrown away up to this much more, so that the
        // client can read the 413; a longer one is cut off.
        const std::size_t drainLimit = limit * kDrainFactor;
        const std::string tooLarge =
            proto::EncodeErrorBody("Pedido acima de " + std::to_string(limit) + " bytes.");
        if (!IsJsonContent(req)) {
            AnswerAndClose(res, 415, proto::EncodeErrorBody("O pedido deve ser application/json."));
            return;
        }
        if (req.has_header("Content-Length") &&
            req.get_header_value<std::uint64_t>("Content-Length") > drainLimit) {
            AnswerAndClose(res, 413, tooLarge);
            return;
        }
        std::string body;
        std::size_t received = 0;
        bool complete = reader([&](const char* data, std::size_t length) {
            received += length;
            if (received <= limit) {
                body.append(data, length);
            }
            return received <= drainLimit;
        });
        // httplib itself skips a body whose Content-Length is over the limit and sets 413.
        if (received > limit || res.status == 413) {
            if (complete || res.status == 413) {
                res.status = 413;
                res.set_content(tooLarge, kJson);
            } else {
                AnswerAndClose(res, 413, tooLarge);
            }
            return;
        }
        if (!complete) {
            AnswerAndClose(res, 400, proto::EncodeErrorBody("Corpo do pedido incompleto."));
            return;
        }
        if (req.matches[1] != m_endpoint.ObjectName()) {
            res.status = 404;
            res.set_content(proto::EncodeErrorBody("Objeto " + std::string(req.matches[1]) +
                                                   " não registrado no servidor de aplicação."),
                            kJson);
            return;
        }
        res.set_content(m_endpoint.Handle(body), kJson);
    });
}

int HttpServer::Bind() {
    // A client that goes away mid-answer must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    int port = m_options.port == 0
                   ? m_server->bind_to_any_port(m_options.host)
                   : (m_server->bind_to_port(m_options.host, m_options.port) ? m_options.port : -1);
    if (port < 0) {
        throw std::runtime_error("cannot listen on " + m_options.host + ":" +
                                 std::to_string(m_options.port));
    }
    return port;
}

void HttpServer::Serve() {
    m_serving = true;
    if (!m_stopRequested) {
        m_server->listen_after_bind();
    }
    m_serving = false;
}

void HttpServer::Stop() {
    m_stopRequested = true;
    // httplib's stop does nothing until the accept loop runs, so a stop that comes while
    // Serve is on its way in waits for it; a Serve that has not started sees the flag.
    while (m_serving && !m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_server->stop();
}

}  // namespace appserver
