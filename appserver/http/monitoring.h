#pragma once

#include "appserver/db/database.h"
#include "appserver/http/http_server.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

// Feeds the server's GET /metrics with the closing object's calls and batches and the
// pool's use, and makes GET /health ask the database on a connection of its own, opened by
// `open`: calls that hold every pooled connection, waiting for a lock, do not make the
// server look down. Call before serving; the endpoint and the pool must outlive the server.
void MonitorClosingServer(HttpServer& server, RpcEndpoint& endpoint, db::ConnectionPool& pool,
                          db::ConnectionPool::Factory open);

}  // namespace appserver
