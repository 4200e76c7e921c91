#include "appserver/http/reply.h"

#include "protocol/rpc.h"

namespace appserver::httpd {

Reply ErrorReply(http::status status, std::string_view text, bool close) {
    return {status, proto::EncodeErrorBody(text), kJson, close};
}

Reply NotAllowed() {
    return ErrorReply(http::status::method_not_allowed, "Método HTTP não permitido.");
}

void PrepareResponse(Response& response, Reply reply, unsigned version, bool keepAlive) {
    response = {};
    response.version(version == 10 ? 10 : 11);
    response.result(reply.status);
    response.set(http::field::content_type, reply.contentType);
    if (reply.authenticate) {
        response.set(http::field::www_authenticate, reply.authenticate);
    }
    response.body() = std::move(reply.body);
    response.keep_alive(keepAlive);
    response.prepare_payload();
}

}  // namespace appserver::httpd
