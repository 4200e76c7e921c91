#pragma once

#include <string>

// deploy/ha-cluster.sh for the tests and benchmarks that start it in a folder of their own.
namespace lvx::test {

// Runs the script with `arguments` (its command and folder first), its output appended to
// `dir`/script.log; gives its exit status.
int HaClusterScript(const std::string& dir, const std::string& arguments);

// A value of `dir`/cluster.env, which the script rewrites as members restart; throws when it
// holds none.
std::string ClusterEnv(const std::string& dir, const std::string& name);

}  // namespace lvx::test
