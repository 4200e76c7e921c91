#include "tests/support/pg_server.h"

#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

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

int Run(const std::string& asUser, const std::string& command) {
    const std::string line = asUser.empty() ? command : "runuser -u " + asUser + " -- " + command;
    return std::system((line + " >/dev/null 2>&1").c_str());
}

}  // namespace

std::unique_ptr<PgServer> PgServer::Start(std::string& why) {
    std::unique_ptr<PgServer> server(new PgServer);
    server->m_bin = FindBinDir();
    if (server->m_bin.empty()) {
        why = "PostgreSQL server programs are not installed";
        return nullptr;
    }
    if (!server->m_dir.isValid()) {
        why = "no temporary folder";
        return nullptr;
    }
    const std::string dir = server->SocketDir();
    if (geteuid() == 0) {
        const passwd* nobody = getpwnam("nobody");
        if (nobody == nullptr || chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
            why = "cannot hand the cluster folder to nobody";
            return nullptr;
        }
        server->m_asUser = "nobody";
    }
    const std::string data = dir + "/data";
    if (Run(server->m_asUser, server->m_bin + "/initdb -A trust -U " + User() +
                                  " -E UTF8 --no-sync -D " + data) != 0) {
        why = "initdb failed";
        return nullptr;
    }
    if (Run(server->m_asUser, server->m_bin + "/pg_ctl -w -D " + data + " -l " + dir +
                                  "/log -o \"-c listen_addresses='' -k " + dir + " -F\" start") !=
        0) {
        why = "the cluster did not start";
        return nullptr;
    }
    return server;
}

PgServer::~PgServer() {
    Run(m_asUser, m_bin + "/pg_ctl -w -m immediate -D " + SocketDir() + "/data stop");
}

}  // namespace lvx::test
