#pragma once

#include "appserver/db/database.h"
#include "appserver/http/http_server.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

// Feeds the server's GET /metrics with the closing object's calls and batches and the
// pool's use, and makes GET /health ask the database. Call before serving; the endpoint and
// the pool must outlive the server.
void MonitorClosingServer(HttpServer& server, RpcEndpoint& endpoint, db::ConnectionPool& pool);

}  // namespace appserver
