#include "framework/config/client_config.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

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
        Apply(config, section, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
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
