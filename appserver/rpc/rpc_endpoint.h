#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "appserver/rpc/body_producer.h"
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
    // What the transport tells a method of the client that called it.
    struct Caller {
        // True once the client can no longer receive the answer (it closed its connection);
        // empty when the transport cannot tell.
        std::function<bool()> gone;
        bool Gone() const { return gone && gone(); }
    };
    // A method that must know whether its caller still waits: a write that nobody would hear
    // of is not committed.
    using CallerMethod =
        std::function<proto::Result(const std::vector<proto::Value>& params, const Caller& caller)>;
    // A method that writes its whole response body itself, for answers too large to build as
    // a value first (see TableAnswerWriter); it fails the way a Method does, before it gives
    // its body. Beside the body it gives its result with any table left empty, for the
    // observer.
    struct Encoded {
        Body body;
        proto::Result result;
    };
    using EncodedMethod =
        std::function<Encoded(const proto::Id& id, const std::vector<proto::Value>& params)>;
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
    // One request of a body, read: what it asks for, or, when refusalCode is not 0, the
    // error it is answered with instead of running.
    struct Call {
        proto::Request request;
        int refusalCode = 0;
        std::string refusalText;
    };
    // A request body read: its calls in the body's order (a batch's, or one) and how long
    // they take, or, when nothing of it runs, its answer. A batch runs apart whatever its
    // methods, its calls one after the other, none starting after the batch's deadline.
    struct Incoming {
        std::vector<Call> calls;
        Caller caller;  // set by the transport
        bool batch = false;
        Duration duration = Duration::Long;
        std::optional<std::string> refusal;  // empty for a notification that cannot run
        std::chrono::steady_clock::time_point received;
    };

    static constexpr int kMaxJsonDepth = 32;
    static constexpr std::size_t kMaxBatchCalls = 100;
    static constexpr std::chrono::milliseconds kBatchDeadline{30'000};

    explicit RpcEndpoint(std::string objectName, Log log = {});

    void AddMethod(const std::string& name, Method method, Duration duration = Duration::Long);
    void AddCallerMethod(const std::string& name, CallerMethod method,
                         Duration duration = Duration::Long);
    void AddEncodedMethod(const std::string& name, EncodedMethod method,
                          Duration duration = Duration::Long);
    // Called from the thread of each request once its answer is known, for every call of a
    // batch; set before serving.
    void SetObserver(Observer observer) { m_observer = std::move(observer); }
    // How long after its body was read the last call of a batch may start; set before serving.
    void SetBatchDeadline(std::chrono::milliseconds deadline) { m_batchDeadline = deadline; }

    const std::string& ObjectName() const { return m_objectName; }
    // In the order they were added.
    const std::vector<std::string>& MethodNames() const { return m_order; }
    // The body of the answer to GET /rpc/<name>.
    std::string OpeningBody() const;

    // The response body for a request body: the result or the JSON-RPC error of its kind, an
    // array of them for a batch, or nothing when only notifications came. Never throws; a
    // method that throws answers -32000 with the exception's text.
    std::string Handle(std::string_view body) const { return Answer(Read(body)).Whole(); }
    // Handle in two steps, for a transport that runs calls by their duration, and that may
    // send the answer of a single call as its producer writes it. Neither throws; a producer
    // may, if what it writes fails midway.
    Incoming Read(std::string_view body) const;
    Body Answer(Incoming incoming) const;

private:
    // A request read, checked against the methods.
    Call Checked(std::variant<proto::Request, proto::RequestError> read) const;
    // The call's answer, observed; empty for a notification.
    Body Answer(const Call& call, const Caller& caller) const;
    // The error answer of a call refused; empty for a notification.
    static std::string Refusal(const Call& call);
    void Observe(const Outcome& outcome) const;
    // `result` holds the method's result once there is one.
    Body Run(const proto::Request& request, const Caller& caller, proto::Result& result,
             Outcome& outcome) const;
    void SetDuration(const std::string& name, Duration duration);

    std::string m_objectName;
    Log m_log;
    Observer m_observer;
    std::map<std::string, CallerMethod> m_methods;
    std::map<std::string, EncodedMethod> m_encoded;
    std::set<std::string, std::less<>> m_short;
    std::vector<std::string> m_order;  // as added, for the opening
    std::chrono::milliseconds m_batchDeadline = kBatchDeadline;
};

// Deepest nesting of arrays and objects in a JSON text, strings skipped; stops counting once
// `limit` is passed.
int JsonDepth(std::string_view text, int limit);

}  // namespace appserver
