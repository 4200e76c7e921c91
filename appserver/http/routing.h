#pragma once

#include "appserver/http/metrics.h"
#include "appserver/http/reply.h"
#include "appserver/http/request_reading.h"
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver::httpd {

// What a request that has fully arrived asks for.
struct Routed {
    enum class Job { Answer, Health, Call };
    Job job = Job::Answer;
    Reply reply;                     // the answer, for Job::Answer
    RpcEndpoint::Incoming incoming;  // the call read, for Job::Call
};

// GET /metrics renders the counters, GET /health asks for a health check, GET /rpc/<name>
// opens the object and POST /rpc/<name> reads a call; anything else is refused.
Routed Route(const Request& request, const RpcEndpoint& endpoint, const Metrics& metrics,
             const HttpOptions& options);

}  // namespace appserver::httpd
