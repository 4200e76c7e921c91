#include "tests/support/raw_socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace lvx::test {

RawSocket::RawSocket(int port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        throw std::runtime_error("cannot connect to 127.0.0.1:" + std::to_string(port));
    }
    int yes = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

RawSocket::~RawSocket() {
    ::close(m_fd);
}

bool RawSocket::Send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

void RawSocket::ShutdownWrite() {
    ::shutdown(m_fd, SHUT_WR);
}

bool RawSocket::ReadSome(std::chrono::steady_clock::time_point until) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    pollfd waiting{m_fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) {
        return true;  // nothing yet
    }
    char buffer[16 * 1024];
    ssize_t got = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (got <= 0) {
        return false;
    }
    m_pending.append(buffer, static_cast<std::size_t>(got));
    return true;
}

RawSocket::Answer RawSocket::ReadAnswer(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    Answer answer;
    bool open = true;
    std::size_t headEnd = std::string::npos;
    while ((headEnd = m_pending.find("\r\n\r\n")) == std::string::npos) {
        if (!open || std::chrono::steady_clock::now() >= until) {
            answer.closed = !open;
            return answer;
        }
        open = ReadSome(until);
    }
    answer.head = m_pending.substr(0, headEnd + 2);
    // Waits until `bytes` are pending; false when the socket closed or time ran out first.
    auto await = [&](std::size_t bytes) {
        while (m_pending.size() < bytes) {
            if (!open || std::chrono::steady_clock::now() >= until) {
                answer.closed = !open;
                return false;
            }
            open = ReadSome(until);
        }
        return true;
    };
    std::size_t at = headEnd + 4;
    const bool chunked = answer.head.find("Transfer-Encoding: chunked") != std::string::npos ||
                         answer.head.find("transfer-encoding: chunked") != std::string::npos;
    if (chunked) {
        // Chunks of "<hex size>\r\n<bytes>\r\n", the last of size 0.
        for (;;) {
            std::size_t lineEnd;
            while ((lineEnd = m_pending.find("\r\n", at)) == std::string::npos) {
                if (!await(m_pending.size() + 1)) {
                    return answer;
                }
            }
            const std::size_t size = std::stoul(m_pending.substr(at, lineEnd - at), nullptr, 16);
            if (!await(lineEnd + 2 + size + 2)) {
                return answer;
            }
            answer.body.append(m_pending, lineEnd + 2, size);
            at = lineEnd + 2 + size + 2;
            if (size == 0) {
                break;
            }
        }
    } else {
        std::size_t length = 0;
        for (std::string_view name : {"Content-Length: ", "content-length: "}) {
            if (std::size_t found = answer.head.find(name); found != std::string::npos) {
                length = std::stoul(answer.head.substr(found + name.size()));
            }
        }
        if (!await(at + length)) {
            return answer;
        }
        answer.body = m_pending.substr(at, length);
        at += length;
    }
    m_pending.erase(0, at);
    if (answer.head.starts_with("HTTP/1.")) {
        answer.status = std::stoi(answer.head.substr(9, 3));
    }
    answer.closed = !open;
    return answer;
}

bool RawSocket::ClosedWithin(std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (!ReadSome(until)) {
            return true;
        }
    }
    return false;
}

bool RawSocket::HasUnread() const {
    int waiting = 0;
    return ::ioctl(m_fd, FIONREAD, &waiting) == 0 && waiting > 0;
}

std::string PostRequest(std::string_view path, std::string_view body, std::string_view extra) {
    return "POST " + std::string(path) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" +
           std::string(extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           std::string(body);
}

}  // namespace lvx::test
