/*
 * Sorts a complete request into an answer that is ready at once, a health check or a call to run.
 * The fixed paths are tried first, then the object name is taken from the path, and then method,
 * body size and name are checked in that order. Route itself neither probes the database nor runs
 * the call: for those jobs it leaves the reply empty and the caller has to act on the job.
 */
#include "appserver/http/routing.h"

#include <cctype>
#include <optional>
#include <string>

#include "common/text.h"

namespace appserver::httpd {
namespace {

// The path segment with its %XX escapes decoded; nullopt for a broken escape.
std::optional<std::string> PercentDecoded(std::string_view segment) {
    std::string decoded;
    for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '%') {
            decoded += segment[i];
            continue;
        }
        unsigned value = 0;
        for (std::size_t k = 1; k <= 2; ++k) {
            // A cut-off escape such as "%4" reads as '\0' here, which is no hex digit, so it is
            // refused like "%4G".
            char c = i + k < segment.size() ? segment[i + k] : '\0';
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            // For "%4C" the value goes from 4 to 4 * 16 + 12 = 76, the letter L.
            value =
                value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                  ? static_cast<unsigned>(c - '0')
                                  : static_cast<unsigned>(
                                        std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
        }
        decoded += static_cast<char>(value);
        // Skips the two digits, while the loop's own step passes the '%'. Decoded text is not
        // scanned again: "%2541" gives "%41".
        i += 2;
    }
    return decoded;
}

Routed Answer(Reply reply) {
    return {Routed::Job::Answer, std::move(reply), {}};
}

}  // namespace

Routed Route(const Request& request, const RpcEndpoint& endpoint, const Metrics& metrics,
             const HttpOptions& options) {
    const std::string_view path = PathOf(request);
    const http::verb method = request.method();
    if (path == "/metrics") {
        return Answer(method == http::verb::get
                          ? Reply{http::status::ok, metrics.Recent(), kPrometheusText}
                          : NotAllowed());
    }
    if (path == "/health") {
        if (method != http::verb::get) {
            return Answer(NotAllowed());
        }
        return {Routed::Job::Health, {}, {}};
    }
    constexpr std::string_view kRpc = "/rpc/";
    std::optional<std::string> name;
    // The slash is looked for before decoding, so "/rpc/a/b" has no name and gets 404, while "%2F"
    // stays a part of the name.
    if (path.starts_with(kRpc) && path.find('/', kRpc.size()) == std::string_view::npos) {
        name = PercentDecoded(path.substr(kRpc.size()));
    }
    // A missing, empty or badly escaped name gives 404 whatever the method; only with a usable
    // name does a wrong method give 405.
    if (!name || name->empty() || (method != http::verb::get && method != http::verb::post)) {
        return Answer(name && !name->empty()
                          ? NotAllowed()
                          : ErrorReply(http::status::not_found,
                                       "Recurso não encontrado ou pedido inválido."));
    }
    // Has to come before the body is used, because a text over the limit is incomplete. The body
    // was read to its end, so the connection need not close.
    if (method == http::verb::post && request.body().Over()) {
        return Answer(TooLarge(options, false));
    }
    if (*name != endpoint.ObjectName()) {
        return Answer(
            ErrorReply(http::status::not_found, "Objeto " + common::ToWireText(*name, 200) +
                                                    " não registrado no servidor de aplicação."));
    }
    if (method == http::verb::get) {
        return Answer({http::status::ok, endpoint.OpeningBody()});
    }
    return {Routed::Job::Call, {}, endpoint.Read(request.body().text)};
}

}  // namespace appserver::httpd
