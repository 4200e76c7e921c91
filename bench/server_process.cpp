#include "bench/server_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace bench {

ServerProcess::ServerProcess(const std::string& url) {
    int out[2];
    if (pipe(out) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = fork();
    if (m_pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        // The data oversell some products on purpose (dataset.cpp), so W5 must be let book them.
        execl(LVX_APPSERVER_EXE, LVX_APPSERVER_EXE, "serve", "--db", url.c_str(), "--listen",
              "127.0.0.1:0", "--allow-negative-stock", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    char line[256] = {};
    bool listening = stream != nullptr && std::fgets(line, sizeof line, stream) != nullptr &&
                     std::sscanf(line, "listening on 127.0.0.1:%d", &m_port) == 1;
    // The read end stays open while the server runs, so that a later line it prints does
    // not kill it with SIGPIPE.
    m_output = stream;
    if (!listening) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        if (m_output != nullptr) {
            std::fclose(m_output);
        }
        throw std::runtime_error("lvx-appserver did not start on " + url);
    }
}

ServerProcess::~ServerProcess() {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
    if (m_output != nullptr) {
        std::fclose(m_output);
    }
}

double ServerProcess::PeakRssBytes() const {
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmHWM:") {
            double kib = 0;
            status >> kib;
            return kib * 1024;
        }
        status.ignore(1 << 12, '\n');
    }
    throw std::runtime_error("no VmHWM for the server process");
}

}  // namespace bench
