#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appserver/http/asio.h"
#include "appserver/rpc/body_producer.h"

namespace appserver::httpd {

// Sends a response whose body a producer writes as it goes, in HTTP/1.1 chunks: `header`
// (made chunked here), then `start` and each piece of `rest`. Each piece is produced on a
// worker while the one before it is written from the connection's loop, so the body is never
// held whole and the loop never waits for it. Every write has `writeTimeout`. `progressed`
// runs on the loop each time a part goes out, or a piece is ready with nothing being written
// (the client is not the one waited for), so that a client that reads is never taken for one
// that does not. `done` runs on
// the loop once the last chunk is written, or with the error that ended the sending (a
// producer that failed midway gives operation_aborted: the body cannot be finished, and
// the connection must close).
void SendChunked(beast::tcp_stream& stream, asio::io_context& loop, asio::thread_pool& workers,
                 http::response<http::empty_body> header, std::string start,
                 std::unique_ptr<BodyProducer> rest, Clock::duration writeTimeout,
                 std::function<void()> progressed, std::function<void(beast::error_code)> done);

}  // namespace appserver::httpd
