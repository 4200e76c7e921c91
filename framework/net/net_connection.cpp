#include "framework/net/net_connection.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>

#include "framework/config/client_config.h"
#include "protocol/rpc.h"

namespace net {
namespace {

using Clock = std::chrono::steady_clock;

const char kNotOpen[] = "Conexão com o servidor de aplicação não está aberta.";

[[noreturn]] void Fail(const std::string& text) {
    throw AppServerError(text);
}

// The token goes into a header, so it must be one line of visible characters.
std::string ReadToken(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        Fail("Não foi possível ler o arquivo do token do servidor de aplicação: " + file + ".");
    }
    std::stringstream content;
    content << in.rdbuf();
    std::string token = content.str();
    const auto end = token.find_last_not_of(" \t\r\n");
    token.erase(end == std::string::npos ? 0 : end + 1);
    const auto begin = token.find_first_not_of(" \t");
    token.erase(0, begin == std::string::npos ? token.size() : begin);
    if (token.empty()) {
        Fail("O arquivo do token do servidor de aplicação está vazio: " + file + ".");
    }
    for (const char ch : token) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x21 || byte == 0x7F) {
            Fail("O arquivo do token do servidor de aplicação contém caracteres inválidos: " +
                 file + ".");
        }
    }
    return token;
}

// The server's text from an HTTP error answer, when the body carries one.
std::optional<std::string> ServerText(const std::string& body) {
    try {
        const auto response = proto::DecodeResponse(body);
        if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
            return error->message;
        }
    } catch (const proto::ProtocolError&) {
    }
    try {
        return proto::DecodeErrorBody(body);
    } catch (const proto::ProtocolError&) {
    }
    return std::nullopt;
}

[[noreturn]] void FailHttp(const httplib::Response& response) {
    if (auto text = ServerText(response.body)) {
        Fail(*text);
    }
    if (response.status == 401) {
        Fail("O servidor de aplicação recusou o acesso: token ausente ou inválido.");
    }
    Fail("O servidor de aplicação respondeu com o erro HTTP " + std::to_string(response.status) +
         ".");
}

[[noreturn]] void FailMalformed(const std::string& detail) {
    Fail("Resposta inválida do servidor de aplicação: " + detail);
}

}  // namespace

// One opening: the HTTP client with its keep-alive socket, or, while closed, why the last
// opening failed.
class Link {
public:
    bool IsOpen() const { return m_client != nullptr; }

    void Open(const std::string& host, int port, const std::string& serverName) {
        m_closedReason.clear();
        try {
            Connect(host, port, serverName);
        } catch (const AppServerError& e) {
            m_client.reset();
            m_closedReason = e.what();
            throw;
        }
    }

    void Close() {
        m_client.reset();
        m_closedReason.clear();
    }

    proto::Value Call(const std::string& method, std::vector<Arg>& args) {
        if (!IsOpen()) {
            Fail(m_closedReason.empty() ? kNotOpen : std::string(kNotOpen) + " " + m_closedReason);
        }
        proto::Request request{++m_lastId, method, {}};
        for (const auto& arg : args) {
            request.params.push_back(std::visit(
                [](const auto& a) -> proto::Value {
                    using T = std::decay_t<decltype(a)>;
                    if constexpr (std::is_same_v<T, RefArg>) {
                        return proto::TextRef{*a.text};
                    } else {
                        return a;
                    }
                },
                arg));
        }
        std::string body;
        try {
            body = proto::EncodeRequest(request);
        } catch (const proto::ProtocolError& e) {
            Fail("Argumento inválido na chamada de " + method +
                 " ao servidor de aplicação: " + e.what());
        }
        const auto started = Clock::now();
        auto res = m_client->Post(m_path.c_str(), body, "application/json");
        if (!res) {
            FailTransport(res.error(), started);
        }
        if (res->status != 200) {
            FailHttp(*res);
        }
        proto::Response response;
        try {
            response = proto::DecodeResponse(res->body);
        } catch (const proto::ProtocolError& e) {
            FailMalformed(e.what());
        }
        if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
            Fail(error->message);
        }
        if (response.id != request.id) {
            FailMalformed("a resposta não corresponde ao pedido.");
        }
        auto& result = std::get<proto::Result>(response.outcome);
        TakeRefs(args, result.refs);
        return std::move(result.answer);
    }

private:
    void Connect(const std::string& host, int port, const std::string& serverName) {
        const auto& config = lvx::CurrentConfig();
        m_where = host + ":" + std::to_string(port);
        if (host.empty()) {
            Fail("Endereço do servidor de aplicação não informado.");
        }
        if (port < 1 || port > 65535) {
            Fail("Porta inválida do servidor de aplicação: " + std::to_string(port) + ".");
        }
        if (config.appserverTimeoutMs <= 0) {
            Fail("Tempo limite inválido para o servidor de aplicação: " +
                 std::to_string(config.appserverTimeoutMs) + " ms.");
        }
        m_timeout = std::chrono::milliseconds(config.appserverTimeoutMs);
        m_path = proto::ObjectPath(serverName);

        m_client = std::make_unique<httplib::Client>(host, port);
        m_client->set_keep_alive(true);
        // A request goes out as headers and body; without this the body waits for the
        // server's delayed acknowledgement.
        m_client->set_tcp_nodelay(true);
        m_client->set_url_encode(false);
        m_client->set_connection_timeout(m_timeout);
        m_client->set_read_timeout(m_timeout);
        m_client->set_write_timeout(m_timeout);
        if (!config.tokenFile.empty()) {
            m_client->set_bearer_token_auth(ReadToken(config.tokenFile));
        }

        const auto started = Clock::now();
        auto res = m_client->Get(m_path.c_str());
        if (!res) {
            FailTransport(res.error(), started);
        }
        if (res->status != 200) {
            FailHttp(*res);
        }
        proto::ObjectInfo info;
        try {
            info = proto::DecodeObjectInfo(res->body);
        } catch (const proto::ProtocolError& e) {
            FailMalformed(e.what());
        }
        if (info.object != serverName) {
            FailMalformed("objeto " + info.object + " em lugar de " + serverName + ".");
        }
    }

    [[noreturn]] void FailTransport(httplib::Error error, Clock::time_point started) const {
        const std::string where = "O servidor de aplicação em " + m_where;
        switch (error) {
            case httplib::Error::Connection:
            case httplib::Error::ConnectionTimeout:
                Fail("Não foi possível conectar ao servidor de aplicação em " + m_where + ".");
            case httplib::Error::Read:
                // The read timeout and a socket closed early both end as a read error.
                if (Clock::now() - started >= m_timeout) {
                    Fail(where + " não respondeu em " + std::to_string(m_timeout.count()) + " ms.");
                }
                Fail(where + " encerrou a conexão antes de concluir a resposta.");
            case httplib::Error::Write:
                Fail("Falha ao enviar o pedido ao servidor de aplicação em " + m_where + ".");
            default:
                Fail("Falha na comunicação com o servidor de aplicação em " + m_where + " (" +
                     httplib::to_string(error) + ").");
        }
    }

    // Every by-reference argument must come back, and nothing else; only then are the
    // caller's texts replaced, so a bad answer leaves them as they were.
    static void TakeRefs(std::vector<Arg>& args, const std::map<int, std::string>& refs) {
        std::size_t expected = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (std::holds_alternative<RefArg>(args[i])) {
                ++expected;
                if (!refs.contains(static_cast<int>(i + 1))) {
                    FailMalformed("falta o texto por referência do argumento " +
                                  std::to_string(i + 1) + ".");
                }
            }
        }
        if (refs.size() != expected) {
            FailMalformed("texto por referência para um argumento que não é por referência.");
        }
        for (const auto& [position, text] : refs) {
            *std::get<RefArg>(args[static_cast<std::size_t>(position - 1)]).text = text;
        }
    }

    std::unique_ptr<httplib::Client> m_client;
    std::string m_path;
    std::string m_where;
    std::chrono::milliseconds m_timeout{0};
    std::int64_t m_lastId = 0;
    std::string m_closedReason;
};

proto::Value AppServer::Call(const std::string& method, std::vector<Arg> args) {
    return m_link.Call(method, args);
}

}  // namespace net

TNetConnection::TNetConnection(std::string name)
    : ui::Component(std::move(name)), m_link(std::make_unique<net::Link>()), m_appServer(*m_link) {}

TNetConnection::~TNetConnection() = default;

bool TNetConnection::Connected() const {
    return m_link->IsOpen();
}

void TNetConnection::SetConnected(bool connected) {
    if (!connected) {
        m_link->Close();
        return;
    }
    if (m_link->IsOpen()) {
        return;
    }
    if (m_beforeConnect) {
        m_beforeConnect(*this);
    }
    try {
        m_link->Open(m_host, m_port, m_serverName);
    } catch (const net::AppServerError&) {
        if (m_throwException) {
            throw;
        }
    }
}

void TNetConnection::BindEvent(const std::string& eventName, const std::string& handlerName,
                               const ui::AnyHandler& handler) {
    if (eventName != "BeforeConnect") {
        ui::Component::BindEvent(eventName, handlerName, handler);
        return;
    }
    const auto* notify = std::get_if<ui::NotifyHandler>(&handler);
    if (notify == nullptr) {
        throw std::runtime_error("handler " + handlerName + " has the wrong shape for " + Name() +
                                 ".BeforeConnect");
    }
    SetBeforeConnect([handler = *notify](TNetConnection& sender) { handler(sender); });
}
