#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "protocol/rpc.h"

// A stand-in application server on 127.0.0.1 with an ephemeral port. It has the object
// kObjectName, records every request, and answers calls through a replaceable handler.
class FakeAppServer final {
public:
    static constexpr const char* kObjectName = "Lvx47520.rdmFechaCustMedCtbl";

    struct Seen {
        std::string method;  // GET or POST
        std::string path;
        std::string authorization;  // empty when the header was not sent
        std::string body;
        int remotePort = 0;
    };

    // The decoded call, the raw request and the response to fill.
    using CallHandler =
        std::function<void(const proto::Request&, const httplib::Request&, httplib::Response&)>;

    // On `port` when given (a server coming back where it was), else on one the system picks.
    explicit FakeAppServer(int port = 0);
    // Over TLS, with this certificate and key (PEM files), on a port the system picks.
    FakeAppServer(const std::string& certificate, const std::string& key);
    ~FakeAppServer();
    FakeAppServer(const FakeAppServer&) = delete;
    FakeAppServer& operator=(const FakeAppServer&) = delete;

    int Port() const { return m_port; }
    std::vector<Seen> Requests() const;
    // The bodies of the calls decoded, in order.
    std::vector<proto::Request> Calls() const;

    // By default a call answers "OK" and gives every by-reference text back unchanged.
    void OnCall(CallHandler handler);
    void Answer(proto::Value answer, std::map<int, std::string> refs);
    void OnOpen(std::function<void(httplib::Response&)> handler);
    // Requests without "Authorization: Bearer <token>" get 401.
    void RequireToken(std::string token);
    // Holds the call until the server is destroyed: a server that does not answer in time.
    // With a method, only that method's calls; the others go to the handler in place.
    void HangCalls(const std::string& method = {});
    // Answers "OK" a few bytes at a time with a pause before each piece: a server that keeps
    // every wait for data short and the whole answer long.
    void TrickleCalls(std::size_t bytes, std::chrono::milliseconds pause);

    static void Reply(const proto::Request& request, httplib::Response& response,
                      const proto::Result& result);

private:
    FakeAppServer(int port, std::unique_ptr<httplib::Server> server);
    void Record(const httplib::Request& request);
    bool Authorized(const httplib::Request& request, httplib::Response& response) const;

    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;
    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_stopping = false;
    std::vector<Seen> m_seen;
    CallHandler m_onCall;
    std::function<void(httplib::Response&)> m_onOpen;
    std::string m_token;
};

// A loopback port where nothing listens.
int ClosedPort();
