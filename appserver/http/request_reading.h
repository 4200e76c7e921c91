#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "appserver/http/asio.h"
#include "appserver/http/http_server.h"
#include "appserver/http/reply.h"

// Reading a request: its limits, the checks of its header, and the answers to what could not
// be read.
namespace appserver::httpd {

// A request body that keeps up to its limit and only counts the rest.
struct CappedBody {
    struct value_type {
        std::string text;
        std::size_t limit = 0;
        std::size_t received = 0;
        bool Over() const { return received > limit; }
    };

    class reader {
    public:
        template <bool isRequest, class Fields>
        reader(http::header<isRequest, Fields>&, value_type& body) : m_body(body) {}

        void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }

        template <class Buffers>
        std::size_t put(const Buffers& buffers, beast::error_code& ec) {
            ec = {};
            std::size_t taken = 0;
            for (asio::const_buffer buffer : beast::buffers_range_ref(buffers)) {
                m_body.received += buffer.size();
                taken += buffer.size();
                if (!m_body.Over()) {
                    m_body.text.append(static_cast<const char*>(buffer.data()), buffer.size());
                }
            }
            return taken;
        }

        void finish(beast::error_code& ec) { ec = {}; }

    private:
        value_type& m_body;
    };
};

using Parser = http::request_parser<CappedBody>;
using Request = Parser::value_type;

inline constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

// A parser for the next request, with the limits of `options`.
void StartParser(std::optional<Parser>& parser, const HttpOptions& options);

// The path of the request's target, without its query.
std::string_view PathOf(const Request& request);

// The refusal of a request whose header has come, before its body is read: a call without
// the expected bearer token (when one is expected), a POST that is not JSON.
std::optional<Reply> HeaderRefusal(const Request& request, std::string_view expectedToken);

// A request over a limit or broken gets its status at once (the parser also checks a
// declared length against the body limit); a client that went away or ran out of time is
// dropped without a word.
std::optional<Reply> ReadFailure(beast::error_code ec, const HttpOptions& options);

// The answer to a body over the limit.
Reply TooLarge(const HttpOptions& options, bool close);

}  // namespace appserver::httpd
