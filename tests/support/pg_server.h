#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace lvx::test {

// A throw-away PostgreSQL cluster for one test run: user "lvx" with trust authentication, a
// TCP port on 127.0.0.1 and a socket in the cluster's own temporary folder, no fsync. When
// root runs the tests the cluster runs as the postgres user (or nobody), since the server
// refuses to run as root. Stopped and removed when destroyed.
class PgServer final {
public:
    // A certificate and its key (PEM files) for connections over TLS.
    struct Tls {
        std::string certificate;
        std::string key;
    };

    // Nothing, with the reason in `why`, when the server programs are not installed: the
    // tests that need it are skipped. Installed programs that fail to bring a cluster up are
    // a std::runtime_error naming the log to read. With `tls`, the server takes TLS
    // connections (ssl=on) with that certificate.
    static std::unique_ptr<PgServer> Start(std::string& why,
                                           const std::optional<Tls>& tls = std::nullopt);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // libpq takes a folder as host: the socket in it.
    std::string SocketDir() const { return m_dir.string(); }
    int Port() const { return m_port; }
    static std::string User() { return "lvx"; }

private:
    PgServer() = default;
    // The certificate and key in the data folder, owned by the user the server runs as.
    void InstallTls(const Tls& tls, const std::filesystem::path& data) const;
    int Run(const std::string& command) const;

    std::filesystem::path m_dir;
    std::string m_asUser;
    std::string m_bin;
    int m_port = 0;
    bool m_running = false;
};

// A loopback port where nothing listens: bound, never listened on, then closed.
int FreeLoopbackPort();

}  // namespace lvx::test
