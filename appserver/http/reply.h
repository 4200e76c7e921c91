#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "appserver/http/asio.h"
#include "appserver/rpc/body_producer.h"

namespace appserver::httpd {

inline constexpr const char* kJson = "application/json";
inline constexpr const char* kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";

// What the server answers to one request.
struct Reply {
    http::status status = http::status::ok;
    std::string body;
    const char* contentType = kJson;
    bool close = false;  // part of the request was left unread, or it cannot be trusted
    bool timed = false;  // a call: its time goes into the latency histogram
    const char* authenticate = nullptr;  // the challenge of a 401
    // The rest of the body after `body`, written as it is sent (HTTP/1.1 only).
    std::unique_ptr<BodyProducer> rest = nullptr;
};

// An error status with `text` in the error body the clients read.
Reply ErrorReply(http::status status, std::string_view text, bool close = false);
Reply NotAllowed();

using Response = http::response<http::string_body>;

// The response that carries `reply` to a request of HTTP `version`, the connection kept
// alive after it or not.
void PrepareResponse(Response& response, Reply reply, unsigned version, bool keepAlive);
// The same for a reply with the rest of its body to come, all but its body: sent chunked.
http::response<http::empty_body> StreamedHeader(const Reply& reply, bool keepAlive);

}  // namespace appserver::httpd
