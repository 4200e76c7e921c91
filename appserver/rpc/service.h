#pragma once

#include <chrono>
#include <memory>
#include <string_view>

#include "appserver/closing/batches.h"
#include "appserver/db/database.h"
#include "appserver/db/replication.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

inline constexpr std::string_view kServerObjectName = "Lvx47520.rdmFechaCustMedCtbl";

// How long GeraLote and DesfasLote may take before they are rolled back and answered that
// nothing was written: below the client's default timeout of 30 s, so that the answer arrives.
inline constexpr std::chrono::seconds kDefaultWriteDeadline{25};

// GetFechamentos, VdLote, GeraLote, DesfasLote and GetMovimentos on the endpoint: GeraLote and
// DesfasLote on the leader's pool, each within `writeDeadline`, the others through `reads`, on
// the replicas when it has them. The pools must outlive the endpoint.
void AddClosingMethods(RpcEndpoint& endpoint, std::shared_ptr<db::ReadRouter> reads,
                       const GenerationRules& rules,
                       std::chrono::milliseconds writeDeadline = kDefaultWriteDeadline);
// The same with every call on a connection of the one database's pool.
void AddClosingMethods(RpcEndpoint& endpoint, db::ConnectionPool& pool,
                       const GenerationRules& rules,
                       std::chrono::milliseconds writeDeadline = kDefaultWriteDeadline);

}  // namespace appserver
