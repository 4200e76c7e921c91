/*
 * Carries the client's exchanges over TLS by plugging TlsLink into BeastTransport as its
 * connection type. Building the link decides, from the endpoint, which authorities are trusted, so
 * a bad authorities file fails before anything is sent. Secure then ties the stream to the
 * endpoint's host and runs the handshake, turning each failure into an AppServerError that Refusal
 * words for the user. Reset swaps in a fresh stream on the same context, and that stream needs
 * Secure again before it carries data.
 */
#include "framework/net/tls_transport.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <openssl/conf.h>
#include <openssl/dh.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/rsa.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

#include "framework/net/beast_transport.h"

#pragma GCC visibility push(hidden)
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace net {
namespace {

namespace asio = detail::asio;
namespace beast = detail::beast;
namespace ssl = asio::ssl;

// Parses the text only, with no name look-up, so a host name is simply false. IPv4 and IPv6
// literals both count.
bool IsAddress(const std::string& host) {
    beast::error_code ec;
    asio::ip::make_address(host, ec);
    return !ec;
}

// For "appserver.url" this gives "appserver.url, no arquivo de configuração " plus the file's
// name. The file is an aside inside the sentence, so callers go on with punctuation of their own.
std::string Setting(const Endpoint& endpoint, const char* key) {
    return std::string(key) + ", no arquivo de configuração " + endpoint.settingsFile;
}

// A refused handshake in the user's words: what was wrong with the server's certificate, and
// what to put right, with OpenSSL's reason in parentheses.
AppServerError Refusal(const Endpoint& endpoint, const std::string& where, long verdict,
                       const beast::error_code& ec) {
    const std::string refused = ": a conexão foi recusada.";
    // X509_V_OK here means the handshake failed for something other than the certificate check, so
    // the text comes from the error code. With any other verdict the certificate's own fault is
    // the more exact reason.
    const std::string reason =
        " (" +
        std::string(verdict == X509_V_OK ? ec.message()
                                         : ::X509_verify_cert_error_string(verdict)) +
        ").";
    switch (verdict) {
        case X509_V_OK:
            return AppServerError(
                "Não foi possível estabelecer a conexão segura (https) com o servidor de aplicação "
                "em " +
                    where + ".",
                "Confira se o endereço de " + Setting(endpoint, "appserver.url") +
                    ", atende por https" + reason);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return AppServerError("O certificado do servidor de aplicação em " + where +
                                      " não é de '" + endpoint.host + "'" + refused,
                                  "Use em " + Setting(endpoint, "appserver.url") +
                                      ", um nome que o certificado do servidor traga, e reinicie o "
                                      "programa" +
                                      reason);
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return AppServerError("O certificado do servidor de aplicação em " + where +
                                      " está fora da validade" + refused,
                                  "O servidor precisa de um certificado novo" + reason);
        // The two remedies differ in reach: naming a file changes the configuration and asks for a
        // restart, while new contents in a file already named are picked up at the next opening,
        // so reopening the screen is enough.
        default:
            return AppServerError(
                "O certificado do servidor de aplicação em " + where +
                    " não é de uma autoridade confiável" + refused,
                endpoint.caFile.empty()
                    ? "Valem só as autoridades em que o sistema confia. Indique a do servidor em " +
                          Setting(endpoint, "appserver.ca_file") + ", e reinicie o programa" +
                          reason
                    : "Valem as autoridades do arquivo " + endpoint.caFile + ", indicado em " +
                          Setting(endpoint, "appserver.ca_file") +
                          ". Grave nele a do servidor e depois feche a tela e abra-a novamente" +
                          reason);
    }
}

// TLS over a TCP connection: the server's certificate must come from an authority of the
// configured file (or one the system trusts) and name the host the client asked for.
class TlsLink final {
public:
    // The stream comes last because OpenSSL copies the protocol floor and the verify mode into a
    // connection when it is created. Settings made on the context after that line would not reach
    // this stream.
    TlsLink(asio::io_context& io, const Endpoint& endpoint)
        : m_io(io), m_endpoint(endpoint), m_context(ssl::context::tls_client) {
        ::SSL_CTX_set_min_proto_version(m_context.native_handle(), TLS1_2_VERSION);
        m_context.set_verify_mode(ssl::verify_peer);
        if (endpoint.caFile.empty()) {
            beast::error_code ignored;  // without them, every certificate is refused
            m_context.set_default_verify_paths(ignored);
        } else {
            TrustFile(endpoint);
        }
        m_stream.emplace(m_io, m_context);
    }

    // References taken from here or from Stream() end at Reset, which destroys the stream behind
    // them.
    beast::tcp_stream& Tcp() { return beast::get_lowest_layer(*m_stream); }
    beast::ssl_stream<beast::tcp_stream>& Stream() { return *m_stream; }

    // `run` receives a function that starts the operation with a completion handler, and returns
    // the error code it ended with. No time limit is set here; a timeout can only reach this code
    // through `run`.
    template <class Run>
    void Secure(const Run& run, const std::string& where, const std::string& timedOut) {
        SSL* connection = m_stream->native_handle();
        // The host check must be in place before the handshake, since verify_peer alone accepts a
        // trusted authority's certificate for any name. The flag refuses a wildcard that covers
        // part of a label, such as "app*", while a whole-label "*" still matches.
        X509_VERIFY_PARAM* check = ::SSL_get0_param(connection);
        ::X509_VERIFY_PARAM_set_hostflags(check, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        const std::string& host = m_endpoint.host;
        // Certificates list addresses apart from names, so a literal needs its own check. It also
        // gets no server name indication, which TLS defines for host names only.
        if (IsAddress(host)) {
            ::X509_VERIFY_PARAM_set1_ip_asc(check, host.c_str());
        } else {
            ::X509_VERIFY_PARAM_set1_host(check, host.c_str(), host.size());
            // The name the server picks its certificate by.
            ::SSL_set_tlsext_host_name(connection, host.c_str());
        }
        const beast::error_code ec =
            run([&](auto done) { m_stream->async_handshake(ssl::stream_base::client, done); });
        // Tested before the verdict: when time runs out before a certificate arrives, the verdict
        // is still X509_V_OK and Refusal would blame the https address instead.
        if (ec == beast::error::timeout) {
            throw AppServerError(timedOut);
        }
        if (ec) {
            throw Refusal(m_endpoint, where, ::SSL_get_verify_result(connection), ec);
        }
    }

    void Reset() {
        // Errors are ignored because the socket may already be disconnected, and it is being
        // discarded anyway.
        beast::error_code ignored;
        Tcp().socket().shutdown(detail::tcp::socket::shutdown_both, ignored);
        Tcp().close();
        // A used TLS session cannot start over, so a new one is made. It carries none of the host
        // checks that Secure set on the old one.
        m_stream.emplace(m_io, m_context);
    }

    // A server that closes the socket without TLS's closing message.
    static bool CutShort(const beast::error_code& ec) { return ec == ssl::error::stream_truncated; }

private:
    // The authorities of `endpoint.caFile`, read at each opening.
    void TrustFile(const Endpoint& endpoint) {
        std::string reason;
        // Opened first only to learn why a file cannot be read, such as a missing file or a denied
        // permission. A file that opens but fails to load is reported as holding no PEM
        // certificate.
        if (!std::ifstream(endpoint.caFile)) {
            reason = std::strerror(errno);
        } else {
            beast::error_code ec;
            m_context.load_verify_file(endpoint.caFile, ec);
            if (!ec) {
                return;
            }
            reason = "nenhum certificado em PEM";
        }
        throw AppServerError(
            "Não foi possível ler as autoridades certificadoras do arquivo " + endpoint.caFile +
                " (" + reason + ").",
            "O arquivo é o indicado em " + Setting(endpoint, "appserver.ca_file") +
                "; grave nele, em PEM, a autoridade que emitiu o certificado do servidor.");
    }

    asio::io_context& m_io;
    // Not a copy: the Endpoint must outlive the link, since Secure reads it again at each
    // handshake.
    const Endpoint& m_endpoint;
    ssl::context m_context;
    std::optional<beast::ssl_stream<beast::tcp_stream>> m_stream;
};

}  // namespace
}  // namespace net
#pragma GCC visibility pop

// Exported by name for lvx_net to look up, so the name must stay equal to kTlsEntryName and the
// signature to MakeTlsTransportEntry. The raw pointer passes ownership to the caller.
extern "C" [[gnu::visibility("default")]] net::Transport* LvxMakeTlsTransport(
    const net::Endpoint& endpoint) {
    return new net::detail::BeastTransport<net::TlsLink>(endpoint);
}
