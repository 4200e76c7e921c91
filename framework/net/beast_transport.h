#pragma once

// The HTTP/1.1 exchange of the client's transports over one kept-alive connection, plain or
// TLS. Private to framework/net: included by http_transport.cpp and tls_transport.cpp only,
// each of which keeps its copy of Beast and Asio hidden inside its library.

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "framework/net/host_lookup.h"
#include "framework/net/remote_object.h"
#include "framework/net/transport.h"
#include "protocol/rpc.h"

// Beast and Asio stay inside the library: a program that has its own copy of them (the
// application server's, built with other options) neither takes the place of this one nor is
// taken for it, and the loader has no symbols of theirs to look up when the module loads.
// The system's headers come first, so that only Boost's own declarations are hidden. The time
// types come first too: clang refuses them hidden, as they are declared visible by themselves.
#include <boost/date_time/posix_time/posix_time_types.hpp>
#pragma GCC visibility push(hidden)
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/span_body.hpp>

#include "framework/net/http_transport_body.h"

namespace net::detail {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

inline std::string Size(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20)) {
        return std::to_string(bytes >> 20) + " MB";
    }
    if (bytes >= 1024) {
        return std::to_string(bytes >> 10) + " KB";
    }
    return std::to_string(bytes) + " bytes";
}

inline bool ClosedByServer(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::connection_aborted || ec == asio::error::broken_pipe;
}

// What one read of an answer's body may take in.
constexpr std::size_t kReadRoom = 256 * 1024;

// Every step runs asynchronously on the caller's thread against one deadline, so the timeout
// bounds the whole exchange, not each wait for data: a server that trickles its answer is cut
// off when the deadline passes.
//
// `Link` is the connection under the HTTP messages:
//   Link(asio::io_context&, const Endpoint&)    may raise AppServerError for its settings;
//                                               the endpoint outlives it
//   beast::tcp_stream& Tcp()                    the socket, which carries the deadline
//   Stream()                                    what the messages are written to and read from
//   void Secure(run, where, timedOut)           after the TCP connection is made: nothing, or
//                                               the TLS handshake, AppServerError when refused
//   void Reset()                                closed; the next connection starts afresh
//   bool CutShort(ec)                           whether `ec` is the link's own word for a
//                                               connection the server closed mid-answer
template <class Link>
class BeastTransport final : public Transport {
public:
    explicit BeastTransport(const Endpoint& endpoint)
        : m_endpoint(endpoint),
          m_path(proto::ObjectPath(endpoint.serverName)),
          m_where(endpoint.host + ":" + std::to_string(endpoint.port)),
          m_link(m_io, m_endpoint) {}

    Reply Open() override { return Send(false, {}); }
    Reply Exchange(const std::string& requestBody) override { return Send(true, requestBody); }

private:
    // Starts `step` with a completion handler and runs the loop until it has completed or the
    // deadline has passed.
    template <class Step>
    beast::error_code Run(const Step& step) {
        beast::error_code result;
        m_link.Tcp().expires_at(m_deadline);
        step([&result](const beast::error_code& ec, auto&&...) { result = ec; });
        m_io.restart();
        m_io.run();
        return result;
    }

    // Whether the kept-alive connection can carry another request: open, and neither closed
    // by the server nor holding bytes nobody asked for.
    bool Usable() {
        auto& socket = m_link.Tcp().socket();
        if (!socket.is_open()) {
            return false;
        }
        pollfd watch{socket.native_handle(), POLLIN, 0};
        return ::poll(&watch, 1, 0) == 0;
    }

    void Close() {
        m_link.Reset();
        m_buffer.clear();
    }

    // Whatever went wrong, the next exchange starts on a new connection.
    [[noreturn]] void Fail(const AppServerError& error) {
        Close();
        throw error;
    }
    [[noreturn]] void Fail(const std::string& text) { Fail(AppServerError(text)); }
    // After the request started going out: the server may have done it.
    [[noreturn]] void FailUnanswered(const std::string& text) {
        Fail(AppServerError::Unanswered(text));
    }

    std::string TimedOut() const {
        return "O servidor de aplicação em " + m_where + " não respondeu em " +
               std::to_string(m_endpoint.timeout.count()) + " ms.";
    }

    void Connect() {
        Close();
        std::vector<tcp::endpoint> addresses;
        for (const HostAddress& found :
             LookUpHost(m_endpoint.host, m_endpoint.port, m_deadline, m_endpoint.timeout)) {
            tcp::endpoint address;
            std::memcpy(address.data(), &found.address, found.length);
            address.resize(found.length);
            addresses.push_back(address);
        }
        beast::error_code ec = Run([&](auto done) { m_link.Tcp().async_connect(addresses, done); });
        if (ec) {
            Fail("Não foi possível conectar ao servidor de aplicação em " + m_where + ".");
        }
        // A request goes out as headers and body; without this the body waits for the
        // server's delayed acknowledgement.
        m_link.Tcp().socket().set_option(tcp::no_delay(true), ec);
        try {
            m_link.Secure([this](const auto& step) { return Run(step); }, m_where, TimedOut());
        } catch (const AppServerError& e) {
            Fail(e);
        }
    }

    // The whole exchange, from the first byte sent to the last received, within the timeout;
    // the body within the size limit, refused as soon as it is announced or passes it.
    Reply Send(bool post, const std::string& body) {
        m_deadline = Clock::now() + m_endpoint.timeout;
        if (!Usable()) {
            Connect();
        }
        http::request<http::span_body<const char>> request{
            post ? http::verb::post : http::verb::get, m_path, 11};
        request.set(http::field::host, m_where);
        if (!m_endpoint.token.empty()) {
            request.set(http::field::authorization, "Bearer " + m_endpoint.token);
        }
        if (post) {
            request.set(http::field::content_type, "application/json");
            request.body() = {body.data(), body.size()};
        }
        request.keep_alive(true);
        request.prepare_payload();
        beast::error_code ec =
            Run([&](auto done) { http::async_write(m_link.Stream(), request, done); });
        if (ec) {
            FailUnanswered(ec == beast::error::timeout
                               ? TimedOut()
                               : "Falha ao enviar o pedido ao servidor de aplicação em " + m_where +
                                     ".");
        }

        const std::size_t limit = m_endpoint.maxAnswerBytes;
        http::response_parser<AnswerBody> parser;
        parser.body_limit(limit);
        ec = Run(
            [&](auto done) { http::async_read_header(m_link.Stream(), m_buffer, parser, done); });
        if (!ec) {
            // The body is read at most as much at a time as the buffer holds: room for large
            // reads, or a big answer takes a system call per kilobyte.
            m_buffer.reserve(kReadRoom);
            if (!parser.is_done()) {
                ec = Run(
                    [&](auto done) { http::async_read(m_link.Stream(), m_buffer, parser, done); });
            }
        }
        if (ec == http::error::body_limit) {
            Fail("A resposta do servidor de aplicação em " + m_where +
                 " passa do limite configurado de " + Size(limit) + ".");
        }
        if (ec == beast::error::timeout) {
            FailUnanswered(TimedOut());
        }
        if (ClosedByServer(ec) || m_link.CutShort(ec)) {
            FailUnanswered("O servidor de aplicação em " + m_where +
                           " encerrou a conexão antes de concluir a resposta.");
        }
        if (ec) {
            FailUnanswered("Falha na comunicação com o servidor de aplicação em " + m_where + " (" +
                           ec.message() + ").");
        }
        Reply reply;
        reply.status = static_cast<int>(parser.get().result_int());
        reply.body = std::move(parser.get().body());
        if (!parser.keep_alive()) {
            Close();
        }
        return reply;
    }

    Endpoint m_endpoint;
    std::string m_path;
    std::string m_where;  // host:port, for the messages and the Host header
    asio::io_context m_io;
    Link m_link;
    beast::flat_buffer m_buffer;
    Clock::time_point m_deadline;
};

}  // namespace net::detail

#pragma GCC visibility pop
