#pragma once

#include <filesystem>
#include <string>

namespace lvx {

// The client's configuration file (INI). Every value has a default, so a missing file or
// a missing key never stops the client from starting.
struct ClientConfig {
    std::filesystem::path file;  // the file read; empty: the defaults

    // appserver.host and appserver.port, or what appserver.url names, which takes their place.
    std::string appserverHost = "127.0.0.1";
    int appserverPort = 8740;
    // An https:// appserver.url: TLS, the server's certificate checked against appserverCaFile
    // (appserver.ca_file; empty: the authorities the system trusts) and the host name.
    bool appserverTls = false;
    std::string appserverCaFile;
    int appserverTimeoutMs = 30000;
    // Answers above it are refused before they fill the memory (appserver.max_answer_mb).
    long long appserverMaxAnswerBytes = 64LL << 20;
    std::string tokenFile;  // optional: file that holds the bearer token

    std::string dbDriver = "QSQLITE";  // or QPSQL
    std::string dbName = "company.db";
    std::string dbHost;
    int dbPort = 0;  // 0: the driver's default
    std::string dbUser;

    std::string modulesPath;  // empty: the folder beside the host executable
};

// Reads an INI file: [section] headers, key=value lines, ';' or '#' comments (also after a
// value). Unknown sections and keys are ignored; a malformed number or address is an error
// that names the key. A file that cannot be opened is an error. The configuration keeps the
// file's path.
ClientConfig LoadClientConfig(const std::filesystem::path& file);

// $XDG_CONFIG_HOME/lvx/client.ini (or ~/.config/lvx/client.ini).
std::filesystem::path DefaultClientConfigPath();

// The configuration in force for the process. The host sets it once at start; before that
// it holds the defaults.
const ClientConfig& CurrentConfig();
void SetCurrentConfig(ClientConfig config);

}  // namespace lvx
