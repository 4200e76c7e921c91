/*
 * Sets how much of a request is read and which requests are refused before they are routed.
 * StartParser puts the limits on a fresh parser, HeaderRefusal judges the header alone, and
 * ReadFailure turns a failed read into an answer or, with nullopt, into none. The refusals made
 * before the body has been read ask for the connection to be closed, since the unread bytes would
 * otherwise be taken for the next request.
 */
#include "appserver/http/request_reading.h"

#include <cctype>

#include "common/text.h"

namespace appserver::httpd {
namespace {

// A body over the limit is read on and thrown away up to this many times the limit, so that
// the client can read the 413 and go on with the connection; a longer one is cut off.
constexpr std::size_t kDrainFactor = 8;

bool IsJsonContent(std::string_view type) {
    // Parameters are ignored: "Application/JSON; charset=utf-8" is compared as "application/json".
    std::string media(common::TrimBlanks(type.substr(0, type.find(';'))));
    for (char& c : media) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return media == kJson;
}

// One Authorization header: the scheme Bearer, in any case (RFC 7235), one or more spaces and
// the expected token.
bool Authorized(const Request& request, std::string_view expectedToken) {
    auto [first, last] = request.equal_range(http::field::authorization);
    if (std::distance(first, last) != 1) {
        return false;
    }
    constexpr std::string_view kScheme = "Bearer";
    std::string_view value = first->value();
    // The size test comes first so that the character after the scheme exists; "Bearerabc" fails
    // for want of a space there.
    if (value.size() <= kScheme.size() ||
        !beast::iequals(value.substr(0, kScheme.size()), kScheme) || value[kScheme.size()] != ' ') {
        return false;
    }
    value.remove_prefix(value.find_first_not_of(' ', kScheme.size()));
    return common::ConstantTimeEquals(value, expectedToken);
}

}  // namespace

void StartParser(std::optional<Parser>& parser, const HttpOptions& options) {
    parser.emplace();
    parser->header_limit(static_cast<std::uint32_t>(options.maxHeaderBytes));
    // Two limits work together. With the default of 1 MiB, a 3 MiB body is read to its end but not
    // kept whole, and Route answers 413 on a connection that can go on; a 9 MiB body fails the
    // read with body_limit, and ReadFailure closes.
    parser->body_limit(options.maxBodyBytes * kDrainFactor);
    parser->get().body().limit = options.maxBodyBytes;
}

std::string_view PathOf(const Request& request) {
    // The result is a view into the request and must not outlive it. Escapes are not decoded here.
    std::string_view path = request.target();
    return path.substr(0, path.find('?'));
}

std::optional<Reply> HeaderRefusal(const Request& request, std::string_view expectedToken) {
    const std::string_view path = PathOf(request);
    const bool open = path == "/health" || path == "/metrics";
    if (!open && !expectedToken.empty() && !Authorized(request, expectedToken)) {
        Reply reply = ErrorReply(http::status::unauthorized, "Não autorizado.", true);
        reply.authenticate = "Bearer";
        return reply;
    }
    if (request.method() == http::verb::post) {
        // With two Content-Type fields the lookup would give just the first, so a repeated field
        // is refused like a missing one.
        if (request.count(http::field::content_type) != 1 ||
            !IsJsonContent(request[http::field::content_type])) {
            return ErrorReply(http::status::unsupported_media_type,
                              "O pedido deve ser application/json.", true);
        }
    }
    return std::nullopt;
}

std::optional<Reply> ReadFailure(beast::error_code ec, const HttpOptions& options) {
    if (ec == http::error::header_limit) {
        return ErrorReply(
            http::status::request_header_fields_too_large,
            "Cabeçalhos do pedido acima de " + std::to_string(options.maxHeaderBytes) + " bytes.",
            true);
    }
    if (ec == http::error::body_limit) {
        return TooLarge(options, true);
    }
    // bad_target serves only to name the category of Beast's HTTP errors. The two limit errors
    // belong to it too, so they must be tested above or they would become a 400. A client that
    // closed early, and errors of other categories such as the socket's, get no answer.
    if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
        ec != http::error::end_of_stream && ec != http::error::partial_message) {
        return ErrorReply(http::status::bad_request, "Pedido HTTP inválido.", true);
    }
    return std::nullopt;
}

Reply TooLarge(const HttpOptions& options, bool close) {
    return ErrorReply(http::status::payload_too_large,
                      "Pedido acima de " + std::to_string(options.maxBodyBytes) + " bytes.", close);
}

}  // namespace appserver::httpd
