#include "framework/net/net_connection.h"

#include "common/token_file.h"
#include "framework/config/client_config.h"

namespace net {
namespace {

[[noreturn]] void Fail(const std::string& text) {
    throw AppServerError(text);
}

// The configuration file read at the start, or the one the host would have read. A changed
// setting takes effect when the program starts again; a changed token file at the screen's
// next opening.
std::string SettingsFile(const lvx::ClientConfig& config) {
    return (config.file.empty() ? lvx::DefaultClientConfigPath() : config.file).string();
}

// Where the user sets the token.
std::string TokenSetting(const lvx::ClientConfig& config) {
    return "appserver.token_file, no arquivo de configuração " + SettingsFile(config);
}

// What to put right when the server refuses the access.
std::string AccessFix(const lvx::ClientConfig& config) {
    if (config.tokenFile.empty()) {
        return "Nenhum token foi enviado. Indique o arquivo com o token do servidor em " +
               TokenSetting(config) + ", e reinicie o programa.";
    }
    return "O token enviado é o do arquivo " + config.tokenFile + ", indicado em " +
           TokenSetting(config) +
           ". Grave nele o token do servidor e depois feche a tela e abra-a novamente.";
}

// What to put right when the token file breaks the rule.
std::string TokenFileFix(const common::TokenFileError& error, const lvx::ClientConfig& config) {
    const std::string named = "O arquivo é o indicado em " + TokenSetting(config) + ". ";
    if (error.Fault() == common::TokenFile::Fault::Unreadable) {
        return named +
               "Crie-o com o token do servidor e depois feche a tela e abra-a novamente, ou "
               "corrija o caminho e reinicie o programa.";
    }
    return named +
           "Grave nele só o token do servidor, sem espaços, e depois feche a tela e abra-a "
           "novamente.";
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
    endpoint.accessFix = AccessFix(config);
    endpoint.tls = config.appserverTls;
    endpoint.caFile = config.appserverCaFile;
    endpoint.settingsFile = SettingsFile(config);
    if (!config.tokenFile.empty()) {
        try {
            endpoint.token = common::TokenOf(config.tokenFile, common::Language::Portuguese);
        } catch (const common::TokenFileError& e) {
            throw AppServerError(e.what(), TokenFileFix(e, config));
        }
    }
    return endpoint;
}

}  // namespace
}  // namespace net

TNetConnection::TNetConnection(std::string name, net::TransportFactory transport)
    : ui::Component(std::move(name)), m_appServer(std::move(transport)) {}

TNetConnection::~TNetConnection() = default;

bool TNetConnection::Connected() const {
    return m_appServer.IsOpen();
}

void TNetConnection::SetConnected(bool connected) {
    if (!connected) {
        m_appServer.Close();
        return;
    }
    if (m_appServer.IsOpen()) {
        return;
    }
    BeforeConnect.Fire(*this);
    try {
        m_appServer.Open([this] { return net::OpeningSettings(m_host, m_port, m_serverName); });
    } catch (const net::AppServerError&) {
        if (m_throwException) {
            throw;
        }
    }
}

void TNetConnection::BindEvent(const std::string& eventName, const std::string& handlerName,
                               const ui::AnyHandler& handler) {
    if (eventName == "BeforeConnect") {
        ui::BindNamed(BeforeConnect, handler, handlerName, Name() + "." + eventName);
    } else {
        ui::Component::BindEvent(eventName, handlerName, handler);
    }
}
