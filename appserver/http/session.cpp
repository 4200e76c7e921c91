#include "appserver/http/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "appserver/http/chunked_reply.h"

namespace appserver::httpd {
namespace {

// How long a connection closed after an answer reads on, so that the client's unread bytes
// do not reset the connection before it has read the answer.
constexpr std::chrono::seconds kLinger{1};
// Requests in a row that had come before the answer to the one ahead of them went out: the
// last of them is answered and the connection closed, so that a client that sends and never
// reads has at most this many answers waiting for it.
constexpr int kMaxPipelined = 8;
// What is read ahead of a request, beyond the largest header: the rest stays with the
// client's side until the answers ahead of it have gone out.
constexpr std::size_t kReadAhead = 4096;

// Whether the client has closed its side of the connection, asked on a copy of the socket, so
// that the worker never touches the loop's socket; a shutdown by the loop (a stop's end) counts.
std::function<bool()> ClientGone(int socket) {
    struct Copy {
        explicit Copy(int original) : fd(::dup(original)) {}
        ~Copy() { ::close(fd); }
        Copy(const Copy&) = delete;
        Copy& operator=(const Copy&) = delete;
        int fd;
    };
    auto copy = std::make_shared<Copy>(socket);
    return [copy] {
        pollfd watched{copy->fd, POLLRDHUP, 0};
        return copy->fd < 0 || (::poll(&watched, 1, 0) == 1 &&
                                (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0);
    };
}

}  // namespace

std::size_t Session::ReadAheadLimit(const HttpOptions& options) {
    return options.maxHeaderBytes + kReadAhead;
}

void Session::Start() {
    asio::post(m_loop, [self = Self()] { self->WaitForRequest(); });
}

std::shared_ptr<Session> Session::Self() {
    return std::static_pointer_cast<Session>(shared_from_this());
}

void Session::WaitForRequest() {
    Enter(Phase::Waiting);
    if (m_server.stopping) {
        Close();
        return;
    }
    StartParser(m_parser, m_server.options);
    if (m_buffer.size() > 0) {
        ++m_pipelined;
        ReadRequest();
        return;
    }
    m_pipelined = 0;
    // An idle connection costs a socket and this wait, nothing more.
    ExpiresAfter(m_server.options.keepAliveTimeout);
    m_stream.async_read_some(m_buffer.prepare(4096),
                             [self = Self()](beast::error_code ec, std::size_t n) {
                                 if (ec) {
                                     return;
                                 }
                                 self->m_buffer.commit(n);
                                 self->ReadRequest();
                             });
}

// The whole request, header and body, must arrive within the deadline counted from its
// first byte, however slowly the bytes come.
void Session::ReadRequest() {
    Enter(Phase::Reading);
    ExpiresAfter(m_server.options.requestTimeout);
    Parse();
}

// What has come is parsed at once, without a turn of the loop; the socket is read again only
// when the parser needs more.
void Session::Parse() {
    while (!m_parser->is_done()) {
        if (m_buffer.size() == 0) {
            ReadMore();
            return;
        }
        const bool hadHeader = m_parser->is_header_done();
        beast::error_code ec;
        m_buffer.consume(m_parser->put(m_buffer.data(), ec));
        if (ec == http::error::need_more) {
            if (m_buffer.size() >= m_buffer.max_size()) {
                Fail(http::error::buffer_overflow);
                return;
            }
            ReadMore();
            return;
        }
        if (ec) {
            Fail(ec);
            return;
        }
        if (!hadHeader && m_parser->is_header_done() && !OnHeader()) {
            return;
        }
    }
    OnRequest();
}

void Session::ReadMore() {
    constexpr std::size_t kMostAtOnce = 65536;
    const std::size_t room = std::min(kMostAtOnce, m_buffer.max_size() - m_buffer.size());
    m_stream.async_read_some(m_buffer.prepare(room),
                             [self = Self()](beast::error_code ec, std::size_t n) {
                                 if (ec) {
                                     self->Fail(ec);
                                     return;
                                 }
                                 self->m_buffer.commit(n);
                                 self->Parse();
                             });
}

// Whether the body is to be read on at once.
bool Session::OnHeader() {
    const Request& request = m_parser->get();
    if (std::optional<Reply> refusal = HeaderRefusal(request, m_server.expectedToken)) {
        Send(std::move(*refusal));
        return false;
    }
    if (!m_parser->is_done() && beast::iequals(request[http::field::expect], "100-continue")) {
        asio::async_write(m_stream, asio::buffer(kContinue.data(), kContinue.size()),
                          [self = Self()](beast::error_code failed, std::size_t) {
                              if (!failed) {
                                  self->Parse();
                              }
                          });
        return false;
    }
    return true;
}

void Session::OnRequest() {
    m_received = Clock::now();
    Routed routed = Route(m_parser->get(), m_server.endpoint, m_server.metrics, m_server.options);
    if (routed.job == Routed::Job::Answer) {
        Send(std::move(routed.reply));
        return;
    }
    m_incoming = std::move(routed.incoming);
    Work(routed.job);
}

void Session::Fail(beast::error_code ec) {
    if (std::optional<Reply> reply = ReadFailure(ec, m_server.options)) {
        Send(std::move(*reply));
    }
}

// Nothing that may wait for the database runs on the loop: a call goes to the workers (a
// short one to workers of its own, so that it never waits behind the long ones, unless it
// cannot wait at all) and a health check to the probe, and the reply comes back to the loop.
// Meanwhile nothing is read, so a client that has half-closed its side still gets its answer.
void Session::Work(Routed::Job job) {
    ExpiresNever();
    if (!EnterUnlessEvicted(Phase::Working)) {
        return;
    }
    if (job == Routed::Job::Health) {
        AskHealth();
        return;
    }
    const bool isShort = m_incoming.duration == RpcEndpoint::Duration::Short;
    if (m_incoming.refusal || (isShort && m_server.options.shortCallsOnLoops)) {
        Send(Call());
        return;
    }
    m_incoming.caller.gone = ClientGone(m_stream.socket().native_handle());
    asio::thread_pool& workers = isShort ? m_server.shortWorkers : m_server.workers;
    asio::post(workers, [self = Self(), guard = asio::make_work_guard(m_loop)]() mutable {
        Reply reply = self->Call();
        asio::io_context& loop = self->m_loop;
        asio::post(loop, [self = std::move(self), reply = std::move(reply)]() mutable {
            self->Send(std::move(reply));
        });
    });
}

void Session::AskHealth() {
    const std::uint64_t asked = m_healthAwaited = ++m_healthAsks;
    HealthProbe& probe = m_server.health;
    m_healthDeadline.expires_after(probe.Deadline());
    m_healthDeadline.async_wait([self = Self(), asked](beast::error_code ec) {
        if (!ec) {
            self->OnHealth(asked, false);
        }
    });
    probe.Ask([session = std::weak_ptr<Session>(Self()), &loop = m_loop, asked](bool healthy) {
        asio::post(loop, [session, asked, healthy] {
            if (std::shared_ptr<Session> self = session.lock()) {
                self->OnHealth(asked, healthy);
            }
        });
    });
}

// The check's outcome or its deadline, whichever comes first.
void Session::OnHealth(std::uint64_t asked, bool healthy) {
    if (asked != m_healthAwaited) {
        return;
    }
    m_healthAwaited = 0;
    m_healthDeadline.cancel();
    Send(healthy ? Reply{http::status::ok, R"({"status":"ok"})"}
                 : ErrorReply(http::status::service_unavailable, "Banco de dados indisponível."));
}

Reply Session::Call() {
    Body answer;
    try {
        answer = m_server.endpoint.Answer(std::move(m_incoming));
        // HTTP/1.0 has no chunks.
        if (m_parser->get().version() == 10) {
            answer = {std::move(answer).Whole(), nullptr};
        }
    } catch (const std::exception&) {
        // Nothing of the failure goes on the wire; the endpoint logs its own.
        answer = {
            proto::EncodeError(std::nullopt, {proto::rpc_code::InternalError, "Internal error."}),
            nullptr};
    }
    // Notifications alone get no answer.
    const http::status status =
        answer.start.empty() && !answer.rest ? http::status::no_content : http::status::ok;
    return Reply{status,  std::move(answer.start), kJson, false, true,
                 nullptr, std::move(answer.rest)};
}

void Session::Send(Reply reply) {
    if (!m_stream.socket().is_open()) {
        return;
    }
    if (reply.timed) {
        m_server.metrics.ObserveLatency(Clock::now() - m_received);
    }
    m_server.metrics.CountResponse(static_cast<int>(reply.status));
    const Request& request = m_parser->get();
    const bool stopping = m_server.stopping;
    m_lingerAfter = reply.close || m_pipelined >= kMaxPipelined;
    const bool keepAlive = !m_lingerAfter && !stopping && request.keep_alive();
    Enter(Phase::Writing);
    const Clock::duration timeout =
        stopping ? m_server.stopDeadline - Clock::now() : m_server.options.writeTimeout;
    if (reply.rest) {
        // Each chunk has a deadline of its own, on the stream's timer, taken off after the
        // last one so that it holds no later read.
        ExpiresNever();
        http::response<http::empty_body> header = StreamedHeader(reply, keepAlive);
        SendChunked(
            m_stream, m_loop, m_server.workers, std::move(header), std::move(reply.body),
            std::move(reply.rest), timeout, [self = Self()] { self->Progressed(); },
            [self = Self(), keepAlive](beast::error_code ec) {
                self->m_stream.expires_never();
                self->Sent(ec, keepAlive);
            });
        return;
    }
    PrepareResponse(m_response, std::move(reply), request.version(), keepAlive);
    ExpiresAfter(timeout);
    m_serializer.emplace(m_response);
    WriteSome();
}

// Part by part, so that the connection limit tells a client that reads slowly from one that
// does not read at all. What the socket takes at once goes out at once, without a turn of the
// loop; the rest when the socket has room.
void Session::WriteSome() {
    beast::error_code ec;
    while (!ec && !m_serializer->is_done()) {
        http::write_some(m_stream.socket(), *m_serializer, ec);
        if (!ec) {
            Progressed();
        }
    }
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
        http::async_write_some(m_stream, *m_serializer,
                               [self = Self()](beast::error_code failed, std::size_t) {
                                   if (failed) {
                                       self->Written(failed);
                                       return;
                                   }
                                   self->Progressed();
                                   self->WriteSome();
                               });
        return;
    }
    Written(ec);
}

void Session::Written(beast::error_code ec) {
    m_serializer.reset();
    // A kept-alive connection must not hold a large answer until its next one.
    std::string().swap(m_response.body());
    Sent(ec, m_response.keep_alive());
}

void Session::Sent(beast::error_code ec, bool keepAlive) {
    if (ec) {
        return;
    }
    if (keepAlive) {
        WaitForRequest();
    } else if (m_lingerAfter) {
        Linger();
    } else {
        Close();
    }
}

void Session::Linger() {
    Enter(Phase::Lingering);
    beast::error_code ignored;
    m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    ExpiresAfter(kLinger);
    ReadAway();
}

void Session::ReadAway() {
    m_buffer.clear();
    m_stream.async_read_some(m_buffer.prepare(m_buffer.max_size()),
                             [self = Self()](beast::error_code ec, std::size_t) {
                                 if (!ec) {
                                     self->ReadAway();
                                 }
                             });
}

}  // namespace appserver::httpd
