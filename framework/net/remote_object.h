#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "framework/net/transport.h"
#include "protocol/rpc.h"
#include "protocol/value.h"

// The client's handle on a server object: JSON-RPC 2.0 over the transport it is given, with
// request ids, the envelope rules, the by-reference texts and the words the user reads when
// something fails. See docs/protocol.md.
namespace net {

// A failed opening or call. The message is the text for the user: the server's own text
// where it gave one. A fault the user can put right (the token's setting, its file) says how
// on the lines below the message.
class AppServerError : public std::runtime_error {
public:
    explicit AppServerError(const std::string& message) : std::runtime_error(message) {}
    AppServerError(const std::string& message, const std::string& fix)
        : std::runtime_error(message + "\n" + fix), m_saysFix(true) {}
    // A request that went out and got no whole answer back: the server may have done it.
    static AppServerError Unanswered(const std::string& message) {
        AppServerError error(message);
        error.m_mayHaveRun = true;
        return error;
    }
    bool SaysFix() const { return m_saysFix; }
    bool MayHaveRun() const { return m_mayHaveRun; }

private:
    bool m_saysFix = false;
    bool m_mayHaveRun = false;
};

// A text passed by reference: after a normal return it holds the server's value.
struct RefArg {
    std::string* text;
};
inline RefArg ByRef(std::string& text) {
    return RefArg{&text};
}

// A positional argument: text by value, text by reference, or a date.
using Arg = std::variant<std::string, RefArg, proto::Date>;

class RemoteObject final {
public:
    // `transport` makes the transport of each opening.
    explicit RemoteObject(TransportFactory transport);

    bool IsOpen() const { return m_transport != nullptr; }

    // Reads the settings and asks the server for the object; a setting that is wrong fails
    // the opening like a server that cannot be reached. On failure the handle stays closed,
    // keeps the reason for the calls that follow, and raises AppServerError.
    void Open(const std::function<Endpoint()>& settings);
    void Close();
    // The methods the object offered at the opening; none while closed.
    const std::vector<std::string>& Methods() const { return m_methods; }

    // Calls `method` with `args` in order and blocks until the answer. Any failure raises
    // AppServerError and leaves the by-reference texts as they were. With a sink, a table
    // answer's rows go to it as they are read, and the answer holds the table's columns only.
    // The exchange and the reading of its answer, the long part, touch neither the arguments
    // nor this object, so the platform may run them off the GUI thread while its windows stay
    // painted (ui::Application::WaitFor); a large table is read into the sink there too.
    proto::Value Call(const std::string& method, std::vector<Arg> args,
                      proto::TableSink* sink = nullptr);

private:
    // A call encoded and not yet sent.
    struct Outgoing {
        std::int64_t id = 0;
        std::string body;
    };

    Outgoing Encode(const std::string& method, const std::vector<Arg>& args);

    TransportFactory m_make;
    std::unique_ptr<Transport> m_transport;
    std::int64_t m_lastId = 0;
    std::string m_closedReason;
    bool m_closedReasonSaysFix = false;
    std::string m_accessFix;
    std::vector<std::string> m_methods;
};

}  // namespace net
