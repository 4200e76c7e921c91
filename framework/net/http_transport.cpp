#include "framework/net/http_transport.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include "framework/net/host_lookup.h"
#include "framework/net/remote_object.h"
#include "protocol/rpc.h"

// Beast and Asio stay inside this library: a program that has its own copy of them (the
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
#pragma GCC visibility pop

namespace net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

std::string Size(std::size_t bytes) {
    if (bytes >= (std::size_t{1} << 20)) {
        return std::to_string(bytes >> 20) + " MB";
    }
    if (bytes >= 1024) {
        return std::to_string(bytes >> 10) + " KB";
    }
    return std::to_string(bytes) + " bytes";
}

bool ClosedByServer(const beast::error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message ||
           ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::connection_aborted || ec == asio::error::broken_pipe;
}

// What one read of an answer's body may take in.
constexpr std::size_t kReadRoom = 256 * 1024;

}  // namespace

// The socket and its event loop. Every step runs asynchronously on the caller's thread
// against one deadline, so the timeout bounds the whole exchange, not each wait for data:
// a server that trickles its answer is cut off when the deadline passes.
struct [[gnu::visibility("hidden")]] HttpTransport::Socket {
    asio::io_context io;
    beast::tcp_stream stream{io};
    beast::flat_buffer buffer;

    Clock::time_point deadline;

    // Starts `step` with a completion handler and runs the loop until it has completed or the
    // deadline has passed.
    template <class Step>
    beast::error_code Run(const Step& step) {
        beast::error_code result;
        stream.expires_at(deadline);
        step([&result](const beast::error_code& ec, auto&&...) { result = ec; });
        io.restart();
        io.run();
        return result;
    }

    // Whether the kept-alive socket can carry another request: open, and neither closed by
    // the server nor holding bytes nobody asked for.
    bool Usable() {
        if (!stream.socket().is_open()) {
            return false;
        }
        pollfd watch{stream.socket().native_handle(), POLLIN, 0};
        return ::poll(&watch, 1, 0) == 0;
    }

    void Close() {
        beast::error_code ignored;
        stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        stream.close();
        buffer.clear();
    }
};

HttpTransport::HttpTransport(const Endpoint& endpoint)
    : m_endpoint(endpoint),
      m_path(proto::ObjectPath(endpoint.serverName)),
      m_where(endpoint.host + ":" + std::to_string(endpoint.port)),
      m_socket(std::make_unique<Socket>()) {}

HttpTransport::~HttpTransport() = default;

std::unique_ptr<Transport> MakeHttpTransport(const Endpoint& endpoint) {
    return std::make_unique<HttpTransport>(endpoint);
}

Reply HttpTransport::Open() {
    return Send(false, {});
}

Reply HttpTransport::Exchange(const std::string& requestBody) {
    return Send(true, requestBody);
}

void HttpTransport::Fail(const std::string& text) {
    Fail(AppServerError(text));
}

void HttpTransport::FailUnanswered(const std::string& text) {
    Fail(AppServerError::Unanswered(text));
}

void HttpTransport::Fail(const AppServerError& error) {
    // Whatever went wrong, the next exchange starts on a new connection.
    m_socket->Close();
    throw error;
}

void HttpTransport::Connect() {
    Socket& socket = *m_socket;
    socket.Close();
    std::vector<tcp::endpoint> addresses;
    for (const HostAddress& found :
         LookUpHost(m_endpoint.host, m_endpoint.port, socket.deadline, m_endpoint.timeout)) {
        tcp::endpoint address;
        std::memcpy(address.data(), &found.address, found.length);
        address.resize(found.length);
        addresses.push_back(address);
    }
    beast::error_code ec =
        socket.Run([&](auto done) { socket.stream.async_connect(addresses, done); });
    if (ec) {
        Fail("Não foi possível conectar ao servidor de aplicação em " + m_where + ".");
    }
    // A request goes out as headers and body; without this the body waits for the server's
    // delayed acknowledgement.
    socket.stream.socket().set_option(tcp::no_delay(true), ec);
}

// The whole exchange, from the first byte sent to the last received, within the timeout;
// the body within the size limit, refused as soon as it is announced or passes it.
Reply HttpTransport::Send(bool post, const std::string& body) {
    Socket& socket = *m_socket;
    socket.deadline = Clock::now() + m_endpoint.timeout;
    if (!socket.Usable()) {
        Connect();
    }
    const std::string server = "O servidor de aplicação em " + m_where;
    const std::string timedOut =
        server + " não respondeu em " + std::to_string(m_endpoint.timeout.count()) + " ms.";

    http::request<http::span_body<const char>> request{post ? http::verb::post : http::verb::get,
                                                       m_path, 11};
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
        socket.Run([&](auto done) { http::async_write(socket.stream, request, done); });
    if (ec) {
        FailUnanswered(ec == beast::error::timeout
                           ? timedOut
                           : "Falha ao enviar o pedido ao servidor de aplicação em " + m_where +
                                 ".");
    }

    const std::size_t limit = m_endpoint.maxAnswerBytes;
    http::response_parser<http::string_body> parser;
    parser.body_limit(limit);
    ec = socket.Run(
        [&](auto done) { http::async_read_header(socket.stream, socket.buffer, parser, done); });
    if (!ec) {
        if (const auto announced = parser.content_length(); announced && *announced <= limit) {
            parser.get().body().reserve(*announced + kReplyRoom);
        }
        // The body is read at most as much at a time as the buffer holds: room for large
        // reads, or a big answer takes a system call per kilobyte.
        socket.buffer.reserve(kReadRoom);
        if (!parser.is_done()) {
            ec = socket.Run(
                [&](auto done) { http::async_read(socket.stream, socket.buffer, parser, done); });
        }
    }
    if (ec == http::error::body_limit) {
        Fail("A resposta do servidor de aplicação em " + m_where +
             " passa do limite configurado de " + Size(limit) + ".");
    }
    if (ec == beast::error::timeout) {
        FailUnanswered(timedOut);
    }
    if (ClosedByServer(ec)) {
        FailUnanswered(server + " encerrou a conexão antes de concluir a resposta.");
    }
    if (ec) {
        FailUnanswered("Falha na comunicação com o servidor de aplicação em " + m_where + " (" +
                       ec.message() + ").");
    }
    Reply reply;
    reply.status = static_cast<int>(parser.get().result_int());
    reply.body = std::move(parser.get().body());
    if (!parser.keep_alive()) {
        socket.Close();
    }
    return reply;
}

}  // namespace net
