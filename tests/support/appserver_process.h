#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace lvx::test {

// `lvx-appserver serve` in a child process on a loopback port the system picks, its output
// in a log file of its own. Each Start is a new process on a new port.
class AppServerProcess final {
public:
    AppServerProcess(std::string executable, std::string dbUrl,
                     std::vector<std::string> options = {});
    ~AppServerProcess();
    AppServerProcess(const AppServerProcess&) = delete;
    AppServerProcess& operator=(const AppServerProcess&) = delete;

    // Returns once the server listens; a server that exits or stays silent first is a
    // std::runtime_error carrying the end of its log.
    void Start();
    // SIGKILL: the process ends wherever it is, as in a crash or a power cut.
    void Kill();
    // SIGTERM, and SIGKILL when it has not ended within 10 s. Gives whether it ended by
    // itself with exit code 0.
    bool Stop();

    bool Running() const { return m_pid > 0; }
    int Port() const { return m_port; }
    // Everything the server wrote, this start and the earlier ones.
    std::string Log() const;

private:
    int Reap(bool wait);

    std::string m_executable;
    std::string m_dbUrl;
    std::vector<std::string> m_options;
    std::filesystem::path m_log;
    pid_t m_pid = 0;
    int m_port = 0;
};

// The path of lvx-appserver beside the test executables: the one of the same build, so that
// a sanitizer build tests its own server.
std::string AppServerExecutable();

}  // namespace lvx::test
