/*
 * Runs a shell command through a pipe and gathers its combined output and exit status.
 */
#include "tests/support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace lvx::test {

CommandOutcome RunCommand(const std::string& command) {
    CommandOutcome outcome;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return outcome;
    }
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) {
        outcome.output.append(buffer, n);
    }
    const int status = ::pclose(pipe);
    // If the shell itself is ended by a signal there is no exit code to read.
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

}  // namespace lvx::test
