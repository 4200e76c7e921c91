#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

namespace net {

// One address a host name stands for.
struct HostAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
};

// The TCP addresses of `host` at `port`, looked up by `deadline`: a name server that does not
// answer in time ends the opening like a server that does not answer, with
// net::AppServerError. An address written out (127.0.0.1, ::1) needs no look-up.
// `timeout` is what the message says was allowed.
std::vector<HostAddress> LookUpHost(const std::string& host, int port,
                                    std::chrono::steady_clock::time_point deadline,
                                    std::chrono::milliseconds timeout);

}  // namespace net
