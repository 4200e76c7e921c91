// W3's client, in a process of its own so that it takes no processor time from the servers'
// process: plain blocking sockets, one thread and one kept-alive connection per client, the
// same request bytes each call, every answer compared with the expected bytes.
//
//     lvx-w3-client PORT PATH REQUEST_FILE ANSWER_FILE CLIENTS IDLE MILLISECONDS
//
// IDLE more connections make one call each first and then stay silent to the end. A
// connection the server closes after an answer that says "Connection: close" is opened
// again before the next call; one closed without an answer is an error. Prints
// `calls N seconds S p50 MS p99 MS reconnects R` (R: the connections opened again), or
// `wrong WHY` and exits 1.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Setup {
    int port = 0;
    std::string request;  // the whole HTTP request
    std::string answer;   // the body every answer must be
};

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error(std::string("cannot read ") + path);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Connection final {
public:
    explicit Connection(const Setup& setup) : m_setup(setup) {}
    ~Connection() { Close(); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void Open() {
        Close();
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0) {
            throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
        }
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // Bounded: a server that stops answering fails the run instead of hanging it.
        const timeval limit{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(m_setup.port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error(std::string("connect: ") + std::strerror(errno));
        }
    }

    // One call on the open connection, on a new one when the last answer closed it; gives
    // how many connections it opened.
    int Call() {
        const bool reopen = m_fd < 0;
        if (reopen) {
            Open();
        }
        Exchange();
        return reopen ? 1 : 0;
    }

private:
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    void Exchange() {
        const std::string& request = m_setup.request;
        for (std::size_t sent = 0; sent < request.size();) {
            const ssize_t n =
                ::send(m_fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                throw std::runtime_error(std::string("send: ") + std::strerror(errno));
            }
            sent += static_cast<std::size_t>(n);
        }
        m_buffer.clear();
        std::size_t headerEnd = std::string::npos;
        while ((headerEnd = m_buffer.find("\r\n\r\n")) == std::string::npos) {
            if (!Receive()) {
                throw std::runtime_error("the connection closed inside an answer's header");
            }
        }
        const std::string header = Lower(m_buffer.substr(0, headerEnd));
        if (!header.starts_with("http/1.1 200 ")) {
            throw std::runtime_error("answer " + m_buffer.substr(0, m_buffer.find('\r')));
        }
        const std::size_t length = Field(header, "content-length");
        if (length == std::string::npos) {
            throw std::runtime_error("an answer without Content-Length");
        }
        const std::size_t bodyStart = headerEnd + 4;
        while (m_buffer.size() < bodyStart + length) {
            if (!Receive()) {
                throw std::runtime_error("the connection closed inside an answer's body");
            }
        }
        if (m_buffer.size() != bodyStart + length ||
            m_buffer.compare(bodyStart, length, m_setup.answer) != 0) {
            throw std::runtime_error("a wrong answer: " + m_buffer.substr(bodyStart, 200));
        }
        if (header.find("\r\nconnection: close") != std::string::npos) {
            Close();
        }
    }

    // False when the server closed the connection.
    bool Receive() {
        char chunk[16384];
        const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == ECONNRESET) {
            return false;
        }
        if (n < 0) {
            throw std::runtime_error(std::string("recv: ") + std::strerror(errno));
        }
        m_buffer.append(chunk, static_cast<std::size_t>(n));
        return n > 0;
    }

    static std::string Lower(std::string text) {
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return text;
    }

    // The number in header field `name` (lower case), npos when there is none.
    static std::size_t Field(const std::string& header, const std::string& name) {
        const std::size_t at = header.find("\r\n" + name + ":");
        if (at == std::string::npos) {
            return std::string::npos;
        }
        return std::stoul(header.substr(at + name.size() + 3));
    }

    const Setup& m_setup;
    int m_fd = -1;
    std::string m_buffer;
};

double Percentile(const std::vector<double>& sorted, double share) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[std::min(sorted.size() - 1, static_cast<std::size_t>(share * sorted.size()))];
}

int Run(char** argv) {
    Setup setup;
    setup.port = std::stoi(argv[1]);
    const std::string body = ReadFile(argv[3]);
    setup.request = std::string("POST ") + argv[2] +
                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                    "Content-Length: " +
                    std::to_string(body.size()) + "\r\n\r\n" + body;
    setup.answer = ReadFile(argv[4]);
    const int clients = std::stoi(argv[5]);
    const int idle = std::stoi(argv[6]);
    const std::chrono::milliseconds duration(std::stoi(argv[7]));

    std::atomic<long> reconnects{0};
    std::vector<std::unique_ptr<Connection>> silent;
    for (int i = 0; i < idle; ++i) {
        silent.push_back(std::make_unique<Connection>(setup));
        silent.back()->Open();
        reconnects += silent.back()->Call();
    }
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::mutex failureLock;
    std::string failure;
    std::vector<std::unique_ptr<Connection>> connections;
    for (int c = 0; c < clients; ++c) {
        connections.push_back(std::make_unique<Connection>(setup));
        connections.back()->Open();
    }
    const auto start = Clock::now();
    const auto until = start + duration;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::vector<double>& mine = latencies[static_cast<std::size_t>(c)];
            try {
                while (Clock::now() < until) {
                    const auto sent = Clock::now();
                    reconnects += connections[static_cast<std::size_t>(c)]->Call();
                    mine.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
                }
            } catch (const std::exception& e) {
                const std::lock_guard<std::mutex> hold(failureLock);
                failure = e.what();
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!failure.empty()) {
        std::printf("wrong %s\n", failure.c_str());
        return 1;
    }
    std::vector<double> all;
    for (const auto& some : latencies) {
        all.insert(all.end(), some.begin(), some.end());
    }
    std::sort(all.begin(), all.end());
    std::printf("calls %zu seconds %.6f p50 %.6f p99 %.6f reconnects %ld\n", all.size(), seconds,
                Percentile(all, 0.5), Percentile(all, 0.99), reconnects.load());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: lvx-w3-client PORT PATH REQUEST_FILE ANSWER_FILE CLIENTS IDLE "
                     "MILLISECONDS\n");
        return 2;
    }
    try {
        return Run(argv);
    } catch (const std::exception& e) {
        std::printf("wrong %s\n", e.what());
        return 1;
    }
}
