#pragma once

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/rpc.h"

namespace appserver {

// A failure that a method reports with its own JSON-RPC code (-32602 for arguments of the
// wrong kind, -32000 for a method that failed). The message is what the user sees; the
// detail, when given, only goes to the server's log.
class MethodError final : public std::runtime_error {
public:
    MethodError(int code, const std::string& message, std::string detail = {})
        : std::runtime_error(message), m_code(code), m_detail(std::move(detail)) {}
    int Code() const { return m_code; }
    const std::string& Detail() const { return m_detail; }

private:
    int m_code;
    std::string m_detail;
};

// One server object behind JSON-RPC 2.0: decodes a request body, calls the method and
// encodes the response body. It knows nothing of the transport, so it is tested without
// sockets and HTTP only carries bodies in and out.
class RpcEndpoint final {
public:
    using Method = std::function<proto::Result(const std::vector<proto::Value>& params)>;
    // A method that writes its whole response body itself, for answers too large to build as
    // a value first (see TableAnswerWriter); it fails the way a Method does. Beside the body
    // it gives its result with any table left empty, for the observer.
    struct Encoded {
        std::string body;
        proto::Result result;
    };
    using EncodedMethod =
        std::function<Encoded(std::int64_t id, const std::vector<proto::Value>& params)>;
    using Log = std::function<void(const std::string& line)>;
    // What a request came to, for the server's counters: the method asked for (empty when
    // the request could not be read), and either the result or the JSON-RPC error code.
    struct Outcome {
        std::string method;
        const proto::Result* result = nullptr;
        int errorCode = 0;
    };
    using Observer = std::function<void(const Outcome& outcome)>;
    // How long a method's calls take: a short one is a lookup of a few rows, a long one
    // reads or writes a month. A transport runs them apart, so that a short call never waits
    // behind long ones; both may wait for the database.
    enum class Duration { Long, Short };
    // A request body read: the request and how long its method takes, or, when it cannot be
    // served, the error answer.
    struct Incoming {
        proto::Request request;
        Duration duration = Duration::Long;
        std::optional<std::string> refusal;
        int refusalCode = 0;
    };

    static constexpr int kMaxJsonDepth = 32;

    explicit RpcEndpoint(std::string objectName, Log log = {});

    void AddMethod(const std::string& name, Method method, Duration duration = Duration::Long);
    void AddEncodedMethod(const std::string& name, EncodedMethod method,
                          Duration duration = Duration::Long);
    // Called from the thread of each request once its answer is known; set before serving.
    void SetObserver(Observer observer) { m_observer = std::move(observer); }

    const std::string& ObjectName() const { return m_objectName; }
    // In the order they were added.
    const std::vector<std::string>& MethodNames() const { return m_order; }
    // The body of the answer to GET /rpc/<name>.
    std::string OpeningBody() const;

    // The response body for a request body: the result or the JSON-RPC error of its kind.
    // Never throws; a method that throws answers -32000 with the exception's text.
    std::string Handle(std::string_view body) const { return Answer(Read(body)); }
    // Handle in two steps, for a transport that runs calls by their duration. Neither throws.
    Incoming Read(std::string_view body) const;
    std::string Answer(Incoming incoming) const;

private:
    // `result` holds the method's result once there is one.
    std::string Call(const proto::Request& request, proto::Result& result, Outcome& outcome) const;
    void SetDuration(const std::string& name, Duration duration);

    std::string m_objectName;
    Log m_log;
    Observer m_observer;
    std::map<std::string, Method> m_methods;
    std::map<std::string, EncodedMethod> m_encoded;
    std::set<std::string, std::less<>> m_short;
    std::vector<std::string> m_order;  // as added, for the opening
};

// Deepest nesting of arrays and objects in a JSON text, strings skipped; stops counting once
// `limit` is passed.
int JsonDepth(std::string_view text, int limit);

}  // namespace appserver
