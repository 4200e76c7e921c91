#pragma once

#include <string>

namespace lvx::test {

struct CommandOutcome {
    int status = -1;     // the exit status; -1 when the command did not exit by itself
    std::string output;  // stdout and stderr together
};

// Runs a shell command, e.g. a program under `timeout`, to its end.
CommandOutcome RunCommand(const std::string& command);

}  // namespace lvx::test
