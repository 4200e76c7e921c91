/*
 * Chooses how an endpoint is reached: plain TCP through the HTTP exchange compiled in here, or TLS
 * through a factory function fetched from a second shared library. The endpoint's tls flag alone
 * decides, and a TLS library that cannot be loaded raises an error instead of falling back to
 * plain TCP. The caller owns the transport it gets.
 */
#include "framework/net/http_transport.h"

#include <dlfcn.h>

#include <filesystem>

#include "framework/net/beast_transport.h"
#include "framework/net/tls_transport.h"

namespace net {
namespace {

// A TCP connection as it is.
class PlainLink final {
public:
    PlainLink(detail::asio::io_context& io, const Endpoint&) : m_stream(io) {}

    detail::beast::tcp_stream& Tcp() { return m_stream; }
    detail::beast::tcp_stream& Stream() { return m_stream; }
    template <class Run>
    void Secure(const Run&, const std::string&, const std::string&) {}
    // Also runs before the first connection, when no socket is open: the shutdown then fails, and
    // its error is dropped so that closing goes on.
    void Reset() {
        detail::beast::error_code ignored;
        m_stream.socket().shutdown(detail::tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }
    static bool CutShort(const detail::beast::error_code&) { return false; }

private:
    detail::beast::tcp_stream m_stream;
};

// The TLS transport's library, beside this one. It stays loaded once opened, as this library
// does (its template statics keep it in memory).
struct TlsLibrary {
    MakeTlsTransportEntry make = nullptr;
    std::string failure;
};

TlsLibrary OpenTlsLibrary() {
    Dl_info self{};
    // The address of a function in this library yields the library's own path, so the TLS library
    // is taken from the same folder.
    if (::dladdr(reinterpret_cast<void*>(&MakeHttpTransport), &self) == 0 ||
        self.dli_fname == nullptr) {
        return {nullptr, "a biblioteca de rede não encontrou a própria pasta"};
    }
    const std::string file =
        (std::filesystem::path(self.dli_fname).parent_path() / kTlsLibraryName).string();
    // RTLD_NOW makes an unresolved symbol fail here, where dlerror can explain it, not at a later
    // call.
    void* library = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        return {nullptr, ::dlerror()};
    }
    auto make = reinterpret_cast<MakeTlsTransportEntry>(::dlsym(library, kTlsEntryName));
    if (make == nullptr) {
        return {nullptr, file + ": " + kTlsEntryName + " não encontrado"};
    }
    return {make, {}};
}

std::unique_ptr<Transport> MakeTlsTransport(const Endpoint& endpoint) {
    // Runs once per process and keeps a failure too: later TLS openings report the same text until
    // the program restarts.
    static const TlsLibrary library = OpenTlsLibrary();
    if (library.make == nullptr) {
        throw AppServerError(
            "Não foi possível carregar o suporte a conexões seguras (https) do programa.",
            "Reinstale o programa; o carregador informou: " + library.failure + ".");
    }
    return std::unique_ptr<Transport>(library.make(endpoint));
}

}  // namespace

std::unique_ptr<Transport> MakeHttpTransport(const Endpoint& endpoint) {
    if (endpoint.tls) {
        return MakeTlsTransport(endpoint);
    }
    return std::make_unique<detail::BeastTransport<PlainLink>>(endpoint);
}

}  // namespace net
