#include "tests/support/pg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace lvx::test {
namespace {

std::string FindBinDir() {
    for (const char* dir : {"/usr/lib/postgresql/17/bin", "/usr/lib/postgresql/16/bin",
                            "/usr/lib/postgresql/15/bin", "/usr/local/bin", "/usr/bin"}) {
        if (std::filesystem::exists(std::filesystem::path(dir) / "initdb") &&
            std::filesystem::exists(std::filesystem::path(dir) / "pg_ctl")) {
            return dir;
        }
    }
    return {};
}

std::filesystem::path MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "lvx-pg-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder for the PostgreSQL cluster");
    }
    return buffer.data();
}

}  // namespace

int PgServer::Run(const std::string& command) const {
    const std::string line =
        m_asUser.empty() ? command : "runuser -u " + m_asUser + " -- " + command;
    return std::system((line + " >>" + (m_dir / "commands.log").string() + " 2>&1").c_str());
}

void PgServer::InstallTls(const Tls& tls, const std::filesystem::path& data) const {
    std::filesystem::copy_file(tls.certificate, data / "server.crt",
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(tls.key, data / "server.key",
                               std::filesystem::copy_options::overwrite_existing);
    // The server refuses a key that others may read.
    std::filesystem::permissions(data / "server.key", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::owner_write);
    if (!m_asUser.empty()) {
        const passwd* user = ::getpwnam(m_asUser.c_str());
        for (const char* file : {"server.crt", "server.key"}) {
            if (::chown((data / file).c_str(), user->pw_uid, user->pw_gid) != 0) {
                throw std::runtime_error("cannot hand " + (data / file).string() + " to " +
                                         m_asUser);
            }
        }
    }
}

std::unique_ptr<PgServer> PgServer::Start(std::string& why, const std::optional<Tls>& tls) {
    std::unique_ptr<PgServer> server(new PgServer);
    server->m_bin = FindBinDir();
    if (server->m_bin.empty()) {
        why = "PostgreSQL server programs are not installed";
        return nullptr;
    }
    server->m_dir = MakeTempDir();
    if (::geteuid() == 0) {
        const passwd* user = ::getpwnam("postgres");
        if (user == nullptr) {
            user = ::getpwnam("nobody");
        }
        if (user == nullptr) {
            why = "running as root with no postgres or nobody user to run the server as";
            return nullptr;
        }
        if (::chown(server->m_dir.c_str(), user->pw_uid, user->pw_gid) != 0) {
            throw std::runtime_error("cannot hand " + server->SocketDir() + " to " + user->pw_name);
        }
        server->m_asUser = user->pw_name;
    }
    const std::string data = (server->m_dir / "data").string();
    if (server->Run(server->m_bin + "/initdb -D " + data + " -U " + User() +
                    " --auth=trust -E UTF8 --no-locale --no-sync") != 0) {
        throw std::runtime_error("initdb failed; see " + (server->m_dir / "commands.log").string());
    }
    if (tls) {
        server->InstallTls(*tls, data);
    }
    // Another process may take the free port before the server binds it: try again.
    for (int attempt = 0; attempt < 3 && !server->m_running; ++attempt) {
        server->m_port = FreeLoopbackPort();
        const std::string options =
            "-c listen_addresses=127.0.0.1 -p " + std::to_string(server->m_port) + " -k " +
            server->SocketDir() + " -c fsync=off -c synchronous_commit=off -c max_connections=60" +
            (tls ? " -c ssl=on" : "");
        server->m_running =
            server->Run(server->m_bin + "/pg_ctl -D " + data + " -o '" + options + "' -l " +
                        (server->m_dir / "server.log").string() + " -w -t 30 start") == 0;
    }
    if (!server->m_running) {
        throw std::runtime_error("the PostgreSQL server did not start; see " +
                                 (server->m_dir / "server.log").string());
    }
    return server;
}

PgServer::~PgServer() {
    if (m_running) {
        Run(m_bin + "/pg_ctl -D " + (m_dir / "data").string() + " -m immediate -w stop");
    }
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

// A port of the loopback interface that was free a moment ago: bound, never listened on,
// then closed, so nothing listens there.
int FreeLoopbackPort() {
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(sock);
    return ntohs(address.sin_port);
}

}  // namespace lvx::test
