#pragma once

#include <memory>

#include "framework/net/transport.h"

namespace net {

// The transport of the program's openings: JSON-RPC bodies over HTTP/1.1 with one kept-alive
// socket, GET /rpc/<name> opens, POST /rpc/<name> calls (docs/protocol.md). An endpoint that
// asks for TLS goes over HTTPS through liblvx_net_tls.so, which holds OpenSSL and is loaded
// beside this library at the first such opening: a plain opening loads no TLS library.
std::unique_ptr<Transport> MakeHttpTransport(const Endpoint& endpoint);

}  // namespace net
