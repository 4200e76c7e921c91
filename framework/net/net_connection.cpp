#include "framework/net/net_connection.h"

#include "common/token_file.h"
#include "framework/config/client_config.h"
#include "ui/application.h"

namespace net {
namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw AppServerError(text);
}

// The settings of an opening: the connection's address and the client configuration.
Endpoint OpeningSettings(const std::string& host, int port, const std::string& serverName) {
    const auto& config = lvx::CurrentConfig();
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
    if (config.appserverMaxAnswerBytes <= 0) {
        Fail("Limite inválido para o tamanho das respostas do servidor de aplicação: " +
             std::to_string(config.appserverMaxAnswerBytes) + " bytes.");
    }
    Endpoint endpoint;
    endpoint.host = host;
    endpoint.port = port;
    endpoint.serverName = serverName;
    endpoint.timeout = std::chrono::milliseconds(config.appserverTimeoutMs);
    endpoint.maxAnswerBytes = static_cast<std::size_t>(config.appserverMaxAnswerBytes);
    if (!config.tokenFile.empty()) {
        try {
            endpoint.token = common::TokenOf(config.tokenFile, common::Language::Portuguese);
        } catch (const common::TokenFileError& e) {
            Fail(e.what());
        }
    }
    return endpoint;
}

}  // namespace

proto::Value AppServer::Call(const std::string& method, std::vector<Arg> args,
                             proto::TableSink* sink) {
    // The exchange and the reading of the answer touch neither the arguments nor the
    // client, so the platform may run them off the GUI thread while the windows stay
    // painted: a large table is read into the sink there too.
    const Outgoing call = m_rpc.Encode(method, args);
    Transport& channel = m_rpc.Channel();
    proto::Response response;
    ui::Application::Instance().WaitFor(
        [&] { response = RpcClient::Read(channel.Exchange(call.body), sink); });
    return m_rpc.Take(call, std::move(response), args);
}

const std::vector<std::string>& AppServer::Methods() const {
    return m_rpc.Methods();
}

}  // namespace net

TNetConnection::TNetConnection(std::string name)
    : ui::Component(std::move(name)), m_appServer(m_rpc) {}

TNetConnection::~TNetConnection() = default;

bool TNetConnection::Connected() const {
    return m_rpc.IsOpen();
}

void TNetConnection::SetConnected(bool connected) {
    if (!connected) {
        m_rpc.Close();
        return;
    }
    if (m_rpc.IsOpen()) {
        return;
    }
    if (m_beforeConnect) {
        m_beforeConnect(*this);
    }
    try {
        m_rpc.Open([this] { return net::OpeningSettings(m_host, m_port, m_serverName); });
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
