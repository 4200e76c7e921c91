#include "framework/config/client_config.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "common/number.h"

namespace lvx {
namespace {

std::string Trim(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(" \t\r");
    return s.substr(first, last - first + 1);
}

int ToInt(const std::string& key, const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    const std::optional<int> value = common::ParseInt(text);
    if (!value) {
        throw std::runtime_error("Configuração inválida: " + key + "=" + text +
                                 " não é um número.");
    }
    return *value;
}

// http://host[:port][/] or https://host[:port][/], an IPv6 address in brackets; without a
// port, HTTP's (80) or HTTPS's (443).
void ApplyUrl(ClientConfig& c, const std::string& url) {
    const auto refuse = [&url]() {
        return std::runtime_error("Configuração inválida: appserver.url=" + url +
                                  " não é um endereço http://servidor:porta ou "
                                  "https://servidor:porta.");
    };
    constexpr std::string_view kHttps = "https://";
    constexpr std::string_view kHttp = "http://";
    const bool tls = url.starts_with(kHttps);
    if (!tls && !url.starts_with(kHttp)) {
        throw refuse();
    }
    std::string rest = url.substr(tls ? kHttps.size() : kHttp.size());
    if (rest.ends_with('/')) {
        rest.pop_back();
    }
    std::string host = rest;
    std::string port;
    if (rest.starts_with('[')) {
        const auto close = rest.find(']');
        if (close == std::string::npos || (close + 1 < rest.size() && rest[close + 1] != ':')) {
            throw refuse();
        }
        host = rest.substr(1, close - 1);
        port = close + 1 < rest.size() ? rest.substr(close + 2) : std::string();
    } else if (const auto colon = rest.find(':'); colon != std::string::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
    }
    const std::optional<int> number =
        port.empty() ? std::optional<int>(tls ? 443 : 80) : common::ParseInt(port);
    if (host.empty() || host.find_first_of("/?#@[] ") != std::string::npos || !number ||
        *number < 1 || *number > 65535) {
        throw refuse();
    }
    c.appserverHost = host;
    c.appserverPort = *number;
    c.appserverTls = tls;
}

void Apply(ClientConfig& c, const std::string& section, const std::string& key,
           const std::string& value) {
    const std::string name = section + "." + key;
    if (name == "appserver.host")
        c.appserverHost = value;
    else if (name == "appserver.port")
        c.appserverPort = ToInt(name, value);
    else if (name == "appserver.timeout_ms")
        c.appserverTimeoutMs = ToInt(name, value);
    else if (name == "appserver.token_file")
        c.tokenFile = value;
    else if (name == "appserver.ca_file")
        c.appserverCaFile = value;
    else if (name == "appserver.max_answer_mb")
        c.appserverMaxAnswerBytes = static_cast<long long>(ToInt(name, value)) << 20;
    else if (name == "database.driver")
        c.dbDriver = value;
    else if (name == "database.name")
        c.dbName = value;
    else if (name == "database.host")
        c.dbHost = value;
    else if (name == "database.port")
        c.dbPort = ToInt(name, value);
    else if (name == "database.user")
        c.dbUser = value;
    else if (name == "modules.path")
        c.modulesPath = value;
}

ClientConfig& Current() {
    static ClientConfig config;
    return config;
}

}  // namespace

ClientConfig LoadClientConfig(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        throw std::runtime_error("Não foi possível ler o arquivo de configuração " + file.string() +
                                 ".");
    }
    ClientConfig config;
    config.file = file;
    std::string section;
    std::string line;
    std::optional<std::string> url;
    while (std::getline(in, line)) {
        const auto comment = line.find_first_of(";#");
        line = Trim(comment == std::string::npos ? line : line.substr(0, comment));
        if (line.empty()) {
            continue;
        }
        if (line.front() == '[' && line.back() == ']') {
            section = Trim(line.substr(1, line.size() - 2));
            continue;
        }
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const std::string key = Trim(line.substr(0, eq));
        if (section == "appserver" && key == "url") {
            url = Trim(line.substr(eq + 1));
        } else {
            Apply(config, section, key, Trim(line.substr(eq + 1)));
        }
    }
    // Wherever it stands in the file, the address takes the place of host and port.
    if (url && !url->empty()) {
        ApplyUrl(config, *url);
    }
    return config;
}

std::filesystem::path DefaultClientConfigPath() {
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        return std::filesystem::path(xdg) / "lvx" / "client.ini";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : ".") / ".config" / "lvx" / "client.ini";
}

const ClientConfig& CurrentConfig() {
    return Current();
}

void SetCurrentConfig(ClientConfig config) {
    Current() = std::move(config);
}

}  // namespace lvx
