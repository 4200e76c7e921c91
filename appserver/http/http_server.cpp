#include "appserver/http/http_server.h"

#include <sched.h>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "appserver/text.h"

namespace appserver {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

constexpr const char* kJson = "application/json";
constexpr const char* kPrometheusText = "text/plain; version=0.0.4; charset=utf-8";
// A body over the limit is read on and thrown away up to this many times the limit, so that
// the client can read the 413 and go on with the connection; a longer one is cut off.
constexpr std::size_t kDrainFactor = 8;
// How long a connection closed after an answer reads on, so that the client's unread bytes
// do not reset the connection before it has read the answer.
constexpr std::chrono::seconds kLinger{1};
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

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

struct Reply {
    http::status status = http::status::ok;
    std::string body;
    const char* contentType = kJson;
    bool close = false;  // part of the request was left unread, or it cannot be trusted
    bool timed = false;  // a call: its time goes into the latency histogram
};

Reply ErrorReply(http::status status, std::string_view text, bool close = false) {
    return {status, proto::EncodeErrorBody(text), kJson, close};
}

bool IsJsonContent(std::string_view type) {
    std::string media(TrimBlanks(type.substr(0, type.find(';'))));
    for (char& c : media) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return media == kJson;
}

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
            char c = i + k < segment.size() ? segment[i + k] : '\0';
            if (!std::isxdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            value =
                value * 16 + (std::isdigit(static_cast<unsigned char>(c))
                                  ? static_cast<unsigned>(c - '0')
                                  : static_cast<unsigned>(
                                        std::tolower(static_cast<unsigned char>(c)) - 'a' + 10));
        }
        decoded += static_cast<char>(value);
        i += 2;
    }
    return decoded;
}

class Session;
using SessionPtr = std::shared_ptr<Session>;

}  // namespace

class HttpServer::Impl final {
public:
    Impl(const RpcEndpoint& served, HttpOptions chosen)
        : endpoint(served),
          options(std::move(chosen)),
          loops(MakeLoops(options.loops)),
          acceptor(*loops.front()),
          acceptRetry(*loops.front()),
          graceTimer(*loops.front()),
          workers(static_cast<std::size_t>(std::max(options.threads, 1))) {
        if (options.token) {
            expectedAuthorization = "Bearer " + *options.token;
        }
        for (const auto& loop : loops) {
            running.push_back(asio::make_work_guard(*loop));
        }
    }

    // These three run on the first loop.
    void Accept();
    void OnAccepted(asio::io_context& loop, tcp::socket socket);
    void BeginStop();
    // At the connection limit: evicts the connection quiet the longest that has no call
    // under way. False when every connection has one. Under `mutex`.
    bool MakeRoom(std::vector<SessionPtr>& evicted);
    // Under `mutex`.
    void Forget(std::list<Session*>::iterator entry);

    static std::vector<std::unique_ptr<asio::io_context>> MakeLoops(int count) {
        if (count <= 0) {
            cpu_set_t allowed;
            CPU_ZERO(&allowed);
            count = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : 1;
            // More loops than processors: on a machine shared with other work, a loop that
            // loses its processor for a while holds up fewer connections.
            count = std::clamp(count, 8, 32);
        }
        std::vector<std::unique_ptr<asio::io_context>> made;
        for (int i = 0; i < count; ++i) {
            made.push_back(std::make_unique<asio::io_context>(1));
        }
        return made;
    }

    const RpcEndpoint& endpoint;
    const HttpOptions options;
    std::string expectedAuthorization;
    std::function<void()> healthCheck;
    Metrics metrics;
    // Guards the list of connections and their registration. Declared before the loops,
    // since the handlers they destroy hold sessions that unregister themselves.
    std::mutex mutex;
    std::list<Session*> sessions;
    Clock::time_point stopDeadline;  // set before `stopping`
    std::atomic<bool> stopping{false};
    // One event loop per thread, run by that thread alone: a connection's handlers, and its
    // short calls, stay on the thread of the loop it was given when it was accepted.
    std::vector<std::unique_ptr<asio::io_context>> loops;
    // Keep the loops running while they have no connection, until a stop.
    std::vector<asio::executor_work_guard<asio::io_context::executor_type>> running;
    std::size_t nextLoop = 0;
    // On the first loop.
    tcp::acceptor acceptor;
    asio::steady_timer acceptRetry;
    asio::steady_timer graceTimer;
    // The long calls run here. Declared after the loops: its threads post into them until
    // they are joined.
    asio::thread_pool workers;
};

namespace {

// One client connection. Lives as long as an operation on it is pending or a worker runs its
// call. Everything else, short calls included, runs on the thread of its loop.
class Session final : public std::enable_shared_from_this<Session> {
public:
    // `socket` runs on `loop`.
    Session(HttpServer::Impl& server, asio::io_context& loop, tcp::socket socket)
        : m_server(server), m_loop(loop), m_stream(std::move(socket)) {
        std::lock_guard lock(m_server.mutex);
        m_entry = m_server.sessions.insert(m_server.sessions.end(), this);
        m_server.metrics.ConnectionOpened();
    }
    ~Session() { Unregister(); }

    void Start() {
        asio::post(m_loop, [self = shared_from_this()] { self->WaitForRequest(); });
    }

    // Quiet the longest first; a session with a call under way is never evicted. Under the
    // server's mutex.
    bool Evictable() const {
        const Phase phase = m_phase.load(std::memory_order_relaxed);
        return phase == Phase::Waiting || phase == Phase::Reading;
    }
    Clock::time_point Since() const { return m_since.load(std::memory_order_relaxed); }

    // From another loop, under the server's mutex: the connection leaves the count at once
    // (a request it reads meanwhile is not run) and is closed on its own loop by CloseAll.
    void Evict(std::vector<SessionPtr>& evicted) {
        if (!m_registered) {
            return;
        }
        m_registered = false;
        m_server.Forget(m_entry);
        if (SessionPtr self = weak_from_this().lock()) {
            evicted.push_back(std::move(self));
        }
    }

    // Outside the server's mutex: dropping the last reference to a session takes it.
    static void CloseAll(std::vector<SessionPtr> evicted) {
        for (SessionPtr& session : evicted) {
            asio::io_context& loop = session->m_loop;
            asio::post(loop, [self = std::move(session)] { self->CloseSocket(); });
        }
    }

private:
    enum class Phase { Waiting, Reading, Working, Writing };
    enum class Job { Health, Call };

    void Unregister() {
        std::lock_guard lock(m_server.mutex);
        if (m_registered) {
            m_registered = false;
            m_server.Forget(m_entry);
        }
    }

    void Close() {
        Unregister();
        CloseSocket();
    }

    void CloseSocket() {
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
        m_stream.close();
    }

    void Enter(Phase phase) {
        m_phase.store(phase, std::memory_order_relaxed);
        m_since.store(Clock::now(), std::memory_order_relaxed);
    }

    void WaitForRequest() {
        Enter(Phase::Waiting);
        if (m_server.stopping) {
            Close();
            return;
        }
        m_parser.emplace();
        m_parser->header_limit(static_cast<std::uint32_t>(m_server.options.maxHeaderBytes));
        m_parser->body_limit(m_server.options.maxBodyBytes * kDrainFactor);
        m_parser->get().body().limit = m_server.options.maxBodyBytes;
        if (m_buffer.size() > 0) {
            ReadHeader();
            return;
        }
        // An idle connection costs a socket and this wait, nothing more.
        m_stream.expires_after(m_server.options.keepAliveTimeout);
        m_stream.async_read_some(m_buffer.prepare(4096),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t n) {
                                     if (ec) {
                                         return;
                                     }
                                     self->m_buffer.commit(n);
                                     self->ReadHeader();
                                 });
    }

    // The whole request, header and body, must arrive within the deadline counted from its
    // first byte, however slowly the bytes come.
    void ReadHeader() {
        Enter(Phase::Reading);
        m_stream.expires_after(m_server.options.requestTimeout);
        http::async_read_header(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnHeader(ec); });
    }

    void OnHeader(beast::error_code ec) {
        if (ec) {
            Fail(ec);
            return;
        }
        const auto& request = m_parser->get();
        std::string_view path = request.target();
        path = path.substr(0, path.find('?'));
        const bool open = path == "/health" || path == "/metrics";
        if (!open && !m_server.expectedAuthorization.empty() && !Authorized(request)) {
            Reply reply = ErrorReply(http::status::unauthorized, "Não autorizado.", true);
            Send(std::move(reply), "Bearer");
            return;
        }
        if (request.method() == http::verb::post) {
            if (request.count(http::field::content_type) != 1 ||
                !IsJsonContent(request[http::field::content_type])) {
                Send(ErrorReply(http::status::unsupported_media_type,
                                "O pedido deve ser application/json.", true));
                return;
            }
        }
        if (m_parser->is_done()) {
            OnBody({});
            return;
        }
        if (beast::iequals(request[http::field::expect], "100-continue")) {
            asio::async_write(m_stream, asio::buffer(kContinue.data(), kContinue.size()),
                              [self = shared_from_this()](beast::error_code failed, std::size_t) {
                                  if (!failed) {
                                      self->ReadBody();
                                  }
                              });
            return;
        }
        ReadBody();
    }

    // One Authorization header, its whole value the expected one.
    bool Authorized(const Parser::value_type& request) const {
        auto [first, last] = request.equal_range(http::field::authorization);
        return std::distance(first, last) == 1 &&
               ConstantTimeEquals(first->value(), m_server.expectedAuthorization);
    }

    void ReadBody() {
        http::async_read(
            m_stream, m_buffer, *m_parser,
            [self = shared_from_this()](beast::error_code ec, std::size_t) { self->OnBody(ec); });
    }

    void OnBody(beast::error_code ec) {
        if (ec) {
            Fail(ec);
            return;
        }
        m_received = Clock::now();
        Route();
    }

    // A request over a limit or broken gets its status at once (the parser also checks a
    // declared length against the body limit); a client that went away or ran out of time is
    // dropped without a word.
    void Fail(beast::error_code ec) {
        if (ec == http::error::header_limit) {
            Send(ErrorReply(http::status::request_header_fields_too_large,
                            "Cabeçalhos do pedido acima de " +
                                std::to_string(m_server.options.maxHeaderBytes) + " bytes.",
                            true));
        } else if (ec == http::error::body_limit) {
            Send(TooLarge(true));
        } else if (ec.category() == http::make_error_code(http::error::bad_target).category() &&
                   ec != http::error::end_of_stream && ec != http::error::partial_message) {
            Send(ErrorReply(http::status::bad_request, "Pedido HTTP inválido.", true));
        }
    }

    Reply TooLarge(bool close) const {
        return ErrorReply(
            http::status::payload_too_large,
            "Pedido acima de " + std::to_string(m_server.options.maxBodyBytes) + " bytes.", close);
    }

    void Route() {
        auto& request = m_parser->get();
        std::string_view path = request.target();
        path = path.substr(0, path.find('?'));
        const http::verb method = request.method();
        if (path == "/metrics") {
            Send(method == http::verb::get
                     ? Reply{http::status::ok, m_server.metrics.Render(), kPrometheusText}
                     : NotAllowed());
            return;
        }
        if (path == "/health") {
            if (method != http::verb::get) {
                Send(NotAllowed());
                return;
            }
            Work(Job::Health);
            return;
        }
        constexpr std::string_view kRpc = "/rpc/";
        std::optional<std::string> name;
        if (path.starts_with(kRpc) && path.find('/', kRpc.size()) == std::string_view::npos) {
            name = PercentDecoded(path.substr(kRpc.size()));
        }
        if (!name || name->empty() || (method != http::verb::get && method != http::verb::post)) {
            Send(name && !name->empty() ? NotAllowed()
                                        : ErrorReply(http::status::not_found,
                                                     "Recurso não encontrado ou pedido inválido."));
            return;
        }
        if (method == http::verb::post && request.body().Over()) {
            Send(TooLarge(false));
            return;
        }
        if (*name != m_server.endpoint.ObjectName()) {
            Send(ErrorReply(
                http::status::not_found,
                "Objeto " + ToWireText(*name, 200) + " não registrado no servidor de aplicação."));
            return;
        }
        if (method == http::verb::get) {
            Send({http::status::ok, m_server.endpoint.OpeningBody()});
            return;
        }
        m_incoming = m_server.endpoint.Read(request.body().text);
        Work(Job::Call);
    }

    static Reply NotAllowed() {
        return ErrorReply(http::status::method_not_allowed, "Método HTTP não permitido.");
    }

    // A short call runs right here, on the loop; a long one, and a health check (the
    // database may be slow to answer), on a worker, and its reply comes back to the loop.
    // Meanwhile nothing is read, so a client that has half-closed its side still gets its
    // answer.
    void Work(Job job) {
        m_job = job;
        m_stream.expires_never();
        {
            std::lock_guard lock(m_server.mutex);
            if (!m_registered) {
                return;  // evicted while the request came in: its close is on the way
            }
            Enter(Phase::Working);
        }
        if (job == Job::Call &&
            (m_incoming.refusal || m_incoming.length == RpcEndpoint::Length::Short)) {
            Send(Call());
            return;
        }
        asio::post(m_server.workers, [self = shared_from_this(),
                                      guard = asio::make_work_guard(m_loop)]() mutable {
            Reply reply = self->m_job == Job::Health ? self->Health() : self->Call();
            asio::io_context& loop = self->m_loop;
            asio::post(loop, [self = std::move(self), reply = std::move(reply)]() mutable {
                self->Send(std::move(reply));
            });
        });
    }

    Reply Health() const {
        try {
            if (m_server.healthCheck) {
                m_server.healthCheck();
            }
            return Reply{http::status::ok, R"({"status":"ok"})"};
        } catch (const std::exception&) {
            return ErrorReply(http::status::service_unavailable, "Banco de dados indisponível.");
        }
    }

    Reply Call() {
        std::string answer;
        try {
            answer = m_server.endpoint.Answer(std::move(m_incoming));
        } catch (const std::exception&) {
            // Nothing of the failure goes on the wire; the endpoint logs its own.
            answer = proto::EncodeError(std::nullopt,
                                        {proto::rpc_code::InternalError, "Internal error."});
        }
        return Reply{http::status::ok, std::move(answer), kJson, false, true};
    }

    void Send(Reply reply, const char* authenticate = nullptr) {
        if (!m_stream.socket().is_open()) {
            return;
        }
        if (reply.timed) {
            m_server.metrics.ObserveLatency(Clock::now() - m_received);
        }
        m_server.metrics.CountResponse(static_cast<int>(reply.status));
        const auto& request = m_parser->get();
        m_response = {};
        m_response.version(request.version() == 10 ? 10 : 11);
        m_response.result(reply.status);
        m_response.set(http::field::content_type, reply.contentType);
        if (authenticate) {
            m_response.set(http::field::www_authenticate, authenticate);
        }
        m_response.body() = std::move(reply.body);
        const bool stopping = m_server.stopping;
        m_response.keep_alive(!reply.close && !stopping && request.keep_alive());
        m_response.prepare_payload();
        Enter(Phase::Writing);
        m_stream.expires_after(stopping ? m_server.stopDeadline - Clock::now()
                                        : m_server.options.writeTimeout);
        http::async_write(
            m_stream, m_response,
            [self = shared_from_this(), unread = reply.close](beast::error_code ec, std::size_t) {
                // A kept-alive connection must not hold a large answer until its next one.
                std::string().swap(self->m_response.body());
                if (ec) {
                    return;
                }
                if (self->m_response.keep_alive()) {
                    self->WaitForRequest();
                } else if (unread) {
                    self->Linger();
                } else {
                    self->Close();
                }
            });
    }

    void Linger() {
        Enter(Phase::Waiting);
        beast::error_code ignored;
        m_stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
        m_stream.expires_after(kLinger);
        ReadAway();
    }

    void ReadAway() {
        m_buffer.clear();
        m_stream.async_read_some(m_buffer.prepare(64 * 1024),
                                 [self = shared_from_this()](beast::error_code ec, std::size_t) {
                                     if (!ec) {
                                         self->ReadAway();
                                     }
                                 });
    }

    HttpServer::Impl& m_server;
    asio::io_context& m_loop;
    beast::tcp_stream m_stream;
    beast::flat_buffer m_buffer;
    std::optional<Parser> m_parser;
    http::response<http::string_body> m_response;
    Job m_job = Job::Call;
    RpcEndpoint::Incoming m_incoming;
    std::atomic<Phase> m_phase{Phase::Waiting};
    std::atomic<Clock::time_point> m_since{Clock::now()};
    Clock::time_point m_received;
    std::list<Session*>::iterator m_entry;
    bool m_registered = true;  // under the server's mutex
};

}  // namespace

void HttpServer::Impl::Accept() {
    asio::io_context& loop = *loops[nextLoop];
    nextLoop = (nextLoop + 1) % loops.size();
    acceptor.async_accept(loop, [this, &loop](beast::error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) {
            return;
        }
        if (ec) {
            // Out of descriptors, most likely: make room and try again shortly.
            std::vector<SessionPtr> evicted;
            {
                std::lock_guard lock(mutex);
                MakeRoom(evicted);
            }
            Session::CloseAll(std::move(evicted));
            acceptRetry.expires_after(std::chrono::milliseconds(10));
            acceptRetry.async_wait([this](beast::error_code failed) {
                if (!failed) {
                    Accept();
                }
            });
            return;
        }
        OnAccepted(loop, std::move(socket));
        Accept();
    });
}

void HttpServer::Impl::OnAccepted(asio::io_context& loop, tcp::socket socket) {
    beast::error_code ignored;
    // The client writes headers and body apart; without this each exchange waits for a
    // delayed acknowledgement.
    socket.set_option(tcp::no_delay(true), ignored);
    std::vector<SessionPtr> evicted;
    bool room = true;
    {
        std::lock_guard lock(mutex);
        room = sessions.size() < options.maxConnections || MakeRoom(evicted);
    }
    Session::CloseAll(std::move(evicted));
    if (room) {
        std::make_shared<Session>(*this, loop, std::move(socket))->Start();
    }
}

bool HttpServer::Impl::MakeRoom(std::vector<SessionPtr>& evicted) {
    Session* quietest = nullptr;
    for (Session* session : sessions) {
        if (session->Evictable() && (!quietest || session->Since() < quietest->Since())) {
            quietest = session;
        }
    }
    if (quietest) {
        quietest->Evict(evicted);
    }
    return quietest != nullptr;
}

void HttpServer::Impl::Forget(std::list<Session*>::iterator entry) {
    sessions.erase(entry);
    metrics.ConnectionClosed();
    if (stopping && sessions.empty()) {
        asio::post(*loops.front(), [this] { graceTimer.cancel(); });
    }
}

void HttpServer::Impl::BeginStop() {
    if (stopping) {
        return;
    }
    stopDeadline = Clock::now() + options.stopGrace;
    stopping = true;
    beast::error_code ignored;
    acceptor.close(ignored);
    acceptRetry.cancel();
    // A connection waiting for or receiving a request is dropped, one with a call under way
    // gets its answer first.
    std::vector<SessionPtr> evicted;
    bool empty = true;
    {
        std::lock_guard lock(mutex);
        for (Session* session : std::vector<Session*>(sessions.begin(), sessions.end())) {
            if (session->Evictable()) {
                session->Evict(evicted);
            }
        }
        empty = sessions.empty();
    }
    Session::CloseAll(std::move(evicted));
    // Each loop ends once its last connection is gone.
    running.clear();
    if (empty) {
        return;
    }
    // Whatever the clients do, the answers under way get this long to go out.
    graceTimer.expires_at(stopDeadline);
    graceTimer.async_wait([this](beast::error_code ec) {
        if (ec) {
            return;
        }
        std::vector<SessionPtr> late;
        {
            std::lock_guard lock(mutex);
            for (Session* session : std::vector<Session*>(sessions.begin(), sessions.end())) {
                session->Evict(late);
            }
        }
        Session::CloseAll(std::move(late));
    });
}

HttpServer::HttpServer(const RpcEndpoint& endpoint, HttpOptions options)
    : m_impl(std::make_unique<Impl>(endpoint, std::move(options))) {}

HttpServer::~HttpServer() = default;

int HttpServer::Bind() {
    // A client that goes away mid-answer must not kill the process.
    std::signal(SIGPIPE, SIG_IGN);
    const HttpOptions& options = m_impl->options;
    const std::string where = options.host + ":" + std::to_string(options.port);
    try {
        tcp::resolver resolver(*m_impl->loops.front());
        tcp::endpoint address =
            resolver.resolve(options.host, std::to_string(options.port))->endpoint();
        tcp::acceptor& acceptor = m_impl->acceptor;
        acceptor.open(address.protocol());
        // Reuse of a port in TIME_WAIT only: a port that another server holds is an error.
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(address);
        acceptor.listen(asio::socket_base::max_listen_connections);
        return acceptor.local_endpoint().port();
    } catch (const boost::system::system_error& error) {
        throw std::runtime_error("cannot listen on " + where + ": " + error.code().message());
    }
}

void HttpServer::Serve() {
    m_impl->Accept();
    const auto run = [](asio::io_context& loop) {
        for (;;) {
            try {
                loop.run();
                return;
            } catch (const std::exception&) {
                // A handler failed (out of memory, most likely): its connection is dropped
                // with it, the others go on.
            }
        }
    };
    std::vector<std::thread> threads;
    for (std::size_t i = 1; i < m_impl->loops.size(); ++i) {
        threads.emplace_back(run, std::ref(*m_impl->loops[i]));
    }
    run(*m_impl->loops.front());
    for (std::thread& thread : threads) {
        thread.join();
    }
}

void HttpServer::Stop() {
    asio::post(*m_impl->loops.front(), [impl = m_impl.get()] { impl->BeginStop(); });
}

void HttpServer::SetHealthCheck(std::function<void()> check) {
    m_impl->healthCheck = std::move(check);
}

Metrics& HttpServer::GetMetrics() {
    return m_impl->metrics;
}

}  // namespace appserver
