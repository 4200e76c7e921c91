#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace bench {

// lvx-appserver serving `url` on a loopback port of its own, in a child process so that its
// memory is its own; stopped with SIGTERM when destroyed.
class ServerProcess final {
public:
    explicit ServerProcess(const std::string& url);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    int Port() const { return m_port; }
    // The process's peak resident memory so far, in bytes.
    double PeakRssBytes() const;

private:
    pid_t m_pid = -1;
    int m_port = 0;
    std::FILE* m_output = nullptr;
};

}  // namespace bench
