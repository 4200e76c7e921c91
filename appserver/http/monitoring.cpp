#include "appserver/http/monitoring.h"

#include <memory>
#include <set>

namespace appserver {
namespace {

// A text answer other than "OK" and a failure report are the method's refusals.
const char* OutcomeOf(const RpcEndpoint::Outcome& outcome) {
    if (!outcome.result) {
        return "error";
    }
    const proto::Value& answer = outcome.result->answer;
    if (std::holds_alternative<proto::Failure>(answer)) {
        return "refused";
    }
    const auto* text = std::get_if<std::string>(&answer);
    return text && *text != "OK" ? "refused" : "ok";
}

}  // namespace

void MonitorClosingServer(HttpServer& server, RpcEndpoint& endpoint, db::ConnectionPool& pool,
                          db::ConnectionPool::Factory open) {
    Metrics& metrics = server.GetMetrics();
    // Only the object's own method names become labels; whatever else a client sends is
    // counted under one name.
    std::set<std::string, std::less<>> known(endpoint.MethodNames().begin(),
                                             endpoint.MethodNames().end());
    endpoint.SetObserver([&metrics, known](const RpcEndpoint::Outcome& outcome) {
        const std::string method = outcome.method.empty()           ? "(invalid)"
                                   : known.contains(outcome.method) ? outcome.method
                                                                    : "(unknown)";
        const std::string result = OutcomeOf(outcome);
        metrics.CountCall(method, result);
        if (result == "ok" && method == "GeraLote") {
            metrics.CountBatch("generated");
        } else if (result == "ok" && method == "DesfasLote") {
            metrics.CountBatch("cancelled");
        }
    });
    metrics.SetPoolInUse([&pool] { return pool.InUse(); });
    server.SetHealthCheck(
        [health = std::make_shared<db::ConnectionPool>(std::move(open), 1)] { health->Ping(); });
}

}  // namespace appserver
