#pragma once

#include <string_view>

#include "appserver/closing/batches.h"
#include "appserver/db/database.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

inline constexpr std::string_view kServerObjectName = "Lvx47520.rdmFechaCustMedCtbl";

// GetFechamentos, VdLote, GeraLote, DesfasLote and GetMovimentos on the endpoint, each call on a
// connection of the pool. The pool must outlive the endpoint.
void AddClosingMethods(RpcEndpoint& endpoint, db::ConnectionPool& pool,
                       const GenerationRules& rules);

}  // namespace appserver
