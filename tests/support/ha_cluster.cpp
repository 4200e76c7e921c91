/*
 * Runs the cluster script through the shell and reads single settings back from the file in the
 * cluster's folder.
 */
#include "tests/support/ha_cluster.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace lvx::test {

int HaClusterScript(const std::string& dir, const std::string& arguments) {
    return std::system((std::string(LVX_SOURCE_DIR) + "/deploy/ha-cluster.sh " + arguments + " >>" +
                        dir + "/script.log 2>&1")
                           .c_str());
}

std::string ClusterEnv(const std::string& dir, const std::string& name) {
    std::ifstream env(dir + "/cluster.env");
    for (std::string line; std::getline(env, line);) {
        // Including the '=' keeps a name from matching a longer one: PORT does not match PORT_A=1.
        // The first match wins.
        if (line.starts_with(name + "=")) {
            return line.substr(name.size() + 1);
        }
    }
    throw std::runtime_error("no " + name + " in cluster.env");
}

}  // namespace lvx::test
