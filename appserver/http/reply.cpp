/*
 * Turns a Reply into a Beast message, either whole with its body or as a header alone when the
 * rest of the body is streamed; both ways share SetHeader.
 */
#include "appserver/http/reply.h"

#include "protocol/rpc.h"

namespace appserver::httpd {

Reply ErrorReply(http::status status, std::string_view text, bool close) {
    return {status, proto::EncodeErrorBody(text), kJson, close};
}

Reply NotAllowed() {
    return ErrorReply(http::status::method_not_allowed, "Método HTTP não permitido.");
}

namespace {

template <typename Message>
void SetHeader(Message& response, const Reply& reply, unsigned version) {
    response.version(version == 10 ? 10 : 11);
    response.result(reply.status);
    response.set(http::field::content_type, reply.contentType);
    if (reply.authenticate) {
        response.set(http::field::www_authenticate, reply.authenticate);
    }
}

}  // namespace

http::response<http::empty_body> StreamedHeader(const Reply& reply, bool keepAlive) {
    http::response<http::empty_body> header;
    // Fixed at 1.1, since HTTP/1.0 has no chunked coding.
    SetHeader(header, reply, 11);
    header.keep_alive(keepAlive);
    return header;
}

void PrepareResponse(Response& response, Reply reply, unsigned version, bool keepAlive) {
    response = {};
    SetHeader(response, reply, version);
    response.body() = std::move(reply.body);
    // Must come after the version is set: 1.0 needs an explicit keep-alive, 1.1 an explicit close.
    response.keep_alive(keepAlive);
    // Takes Content-Length from the body, so the body must already be in place.
    response.prepare_payload();
}

}  // namespace appserver::httpd
