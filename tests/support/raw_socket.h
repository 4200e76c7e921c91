#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace lvx::test {

// A plain TCP connection to a loopback port, for the requests and the pacing no HTTP client
// library would produce: bytes one at a time, broken request lines, half-closed sockets.
class RawSocket final {
public:
    // Throws std::runtime_error when the connection cannot be made.
    explicit RawSocket(int port);
    ~RawSocket();
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    // False once the server has closed or reset the connection.
    bool Send(std::string_view bytes);
    // No more bytes from this side; the answer can still come.
    void ShutdownWrite();

    struct Answer {
        int status = 0;  // 0: no complete answer within the time
        std::string head;
        std::string body;
        bool closed = false;  // the server closed the connection after it
    };
    // One HTTP answer with a Content-Length or chunked body, waiting at most `timeout` in all.
    Answer ReadAnswer(std::chrono::milliseconds timeout);
    // True when the server closes the connection within `timeout` (what it sent is dropped).
    bool ClosedWithin(std::chrono::milliseconds timeout);
    // Whether the server has sent bytes that wait here, without reading them.
    bool HasUnread() const;

private:
    // Appends what arrives until `timeout` ends; false at the end of the stream or an error.
    bool ReadSome(std::chrono::steady_clock::time_point until);

    int m_fd = -1;
    std::string m_pending;
};

// "POST /rpc/... HTTP/1.1" with the JSON body and the headers a client sends, and `extra`
// (lines ending in \r\n) among them.
std::string PostRequest(std::string_view path, std::string_view body, std::string_view extra = {});

}  // namespace lvx::test
