#include "tests/support/fake_app_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace {

const char kJson[] = "application/json";

proto::Result EchoRefs(const proto::Request& request, proto::Value answer) {
    proto::Result result{std::move(answer), {}};
    for (std::size_t i = 0; i < request.params.size(); ++i) {
        if (const auto* ref = std::get_if<proto::TextRef>(&request.params[i])) {
            result.refs[static_cast<int>(i + 1)] = ref->text;
        }
    }
    return result;
}

}  // namespace

FakeAppServer::FakeAppServer(int port) : FakeAppServer(port, std::make_unique<httplib::Server>()) {}

FakeAppServer::FakeAppServer(const std::string& certificate, const std::string& key)
    : FakeAppServer(0, std::make_unique<httplib::SSLServer>(certificate.c_str(), key.c_str())) {}

FakeAppServer::FakeAppServer(int port, std::unique_ptr<httplib::Server> server)
    : m_server(std::move(server)) {
    if (!m_server->is_valid()) {
        throw std::runtime_error("the fake server cannot take its certificate");
    }
    m_onCall = [](const proto::Request& call, const httplib::Request&,
                  httplib::Response& response) {
        Reply(call, response, EchoRefs(call, std::string("OK")));
    };
    m_server->set_keep_alive_timeout(1);
    m_server->set_tcp_nodelay(true);
    m_server->Get(
        R"(/rpc/(.+))", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request);
            if (!Authorized(request, response)) {
                return;
            }
            std::function<void(httplib::Response&)> onOpen;
            {
                std::lock_guard lock(m_mutex);
                onOpen = m_onOpen;
            }
            if (onOpen) {
                onOpen(response);
            } else if (request.matches[1] == kObjectName) {
                response.set_content(
                    proto::EncodeObjectInfo(
                        {kObjectName, {"GetFechamentos", "VdLote", "GeraLote", "DesfasLote"}}),
                    kJson);
            } else {
                response.status = 404;
                response.set_content(
                    proto::EncodeErrorBody("Objeto " + request.matches[1].str() +
                                           " não registrado no servidor de aplicação."),
                    kJson);
            }
        });
    m_server->Post(R"(/rpc/(.+))",
                   [this](const httplib::Request& request, httplib::Response& response) {
                       Record(request);
                       if (!Authorized(request, response)) {
                           return;
                       }
                       CallHandler onCall;
                       {
                           std::lock_guard lock(m_mutex);
                           onCall = m_onCall;
                       }
                       onCall(proto::DecodeRequest(request.body), request, response);
                   });
    if (port == 0) {
        m_port = m_server->bind_to_any_port("127.0.0.1");
    } else if (m_server->bind_to_port("127.0.0.1", port)) {
        m_port = port;
    } else {
        throw std::runtime_error("port " + std::to_string(port) + " is taken");
    }
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

FakeAppServer::~FakeAppServer() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_released.notify_all();
    m_server->stop();
    m_thread.join();
}

std::vector<FakeAppServer::Seen> FakeAppServer::Requests() const {
    std::lock_guard lock(m_mutex);
    return m_seen;
}

std::vector<proto::Request> FakeAppServer::Calls() const {
    std::vector<proto::Request> calls;
    for (const auto& seen : Requests()) {
        if (seen.method == "POST") {
            calls.push_back(proto::DecodeRequest(seen.body));
        }
    }
    return calls;
}

void FakeAppServer::OnCall(CallHandler handler) {
    std::lock_guard lock(m_mutex);
    m_onCall = std::move(handler);
}

void FakeAppServer::Answer(proto::Value answer, std::map<int, std::string> refs) {
    OnCall([answer = std::move(answer), refs = std::move(refs)](
               const proto::Request& call, const httplib::Request&, httplib::Response& response) {
        Reply(call, response, {answer, refs});
    });
}

void FakeAppServer::OnOpen(std::function<void(httplib::Response&)> handler) {
    std::lock_guard lock(m_mutex);
    m_onOpen = std::move(handler);
}

void FakeAppServer::RequireToken(std::string token) {
    std::lock_guard lock(m_mutex);
    m_token = std::move(token);
}

void FakeAppServer::HangCalls(const std::string& method) {
    CallHandler others;
    {
        std::lock_guard lock(m_mutex);
        others = m_onCall;
    }
    OnCall([this, method, others](const proto::Request& call, const httplib::Request& request,
                                  httplib::Response& response) {
        if (!method.empty() && call.method != method) {
            others(call, request, response);
            return;
        }
        std::unique_lock lock(m_mutex);
        m_released.wait_for(lock, std::chrono::seconds(10), [this] { return m_stopping; });
        response.status = 503;
    });
}

void FakeAppServer::TrickleCalls(std::size_t bytes, std::chrono::milliseconds pause) {
    OnCall([this, bytes, pause](const proto::Request& call, const httplib::Request&,
                                httplib::Response& response) {
        const std::string body = proto::EncodeResult(*call.id, EchoRefs(call, std::string("OK")));
        response.set_content_provider(
            body.size(), kJson,
            [this, body, bytes, pause](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                std::unique_lock lock(m_mutex);
                if (m_released.wait_for(lock, pause, [this] { return m_stopping; })) {
                    return false;
                }
                lock.unlock();
                return sink.write(body.data() + offset, std::min(bytes, body.size() - offset));
            });
    });
}

void FakeAppServer::Reply(const proto::Request& request, httplib::Response& response,
                          const proto::Result& result) {
    response.set_content(proto::EncodeResult(*request.id, result), kJson);
}

void FakeAppServer::Record(const httplib::Request& request) {
    std::lock_guard lock(m_mutex);
    m_seen.push_back({request.method, request.path, request.get_header_value("Authorization"),
                      request.body, request.remote_port});
}

bool FakeAppServer::Authorized(const httplib::Request& request, httplib::Response& response) const {
    std::lock_guard lock(m_mutex);
    if (m_token.empty() || request.get_header_value("Authorization") == "Bearer " + m_token) {
        return true;
    }
    response.status = 401;
    response.set_content(proto::EncodeErrorBody("Acesso não autorizado ao servidor de aplicação."),
                         kJson);
    return false;
}

int ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}
