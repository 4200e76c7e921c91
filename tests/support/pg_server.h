#pragma once

#include <memory>
#include <string>

#include <QTemporaryDir>

namespace lvx::test {

// A throwaway PostgreSQL cluster for one test run: trust authentication, no TCP, its socket
// in its own temporary folder. When root runs the tests the cluster runs as "nobody", since
// the server refuses to run as root.
class PgServer final {
public:
    // Nothing (and the reason in `why`) when the server programs are not installed or the
    // cluster does not start.
    static std::unique_ptr<PgServer> Start(std::string& why);
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // libpq takes a folder as host: the socket in it.
    std::string SocketDir() const { return m_dir.path().toStdString(); }
    static std::string User() { return "lvx"; }

private:
    PgServer() = default;
    QTemporaryDir m_dir;
    std::string m_asUser;
    std::string m_bin;
};

}  // namespace lvx::test
