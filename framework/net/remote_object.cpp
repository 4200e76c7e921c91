#include "framework/net/remote_object.h"

#include <optional>

#include "protocol/rpc.h"
#include "ui/application.h"

namespace net {
namespace {

const char kNotOpen[] = "Conexão com o servidor de aplicação não está aberta.";
const char kReopen[] = "Feche a tela e abra-a novamente para conectar de novo.";

[[noreturn]] void Fail(const std::string& text) {
    throw AppServerError(text);
}

// The server's text from an error reply, when the body carries one.
std::optional<std::string> ServerText(const std::string& body) {
    try {
        const auto response = proto::DecodeResponse(body);
        if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
            return error->message;
        }
    } catch (const proto::ProtocolError&) {
    }
    try {
        return proto::DecodeErrorBody(body);
    } catch (const proto::ProtocolError&) {
    }
    return std::nullopt;
}

// An error reply in the user's words: the server's own text where it gave one. A refused
// access says below it what to put right.
[[noreturn]] void FailStatus(const Reply& reply, const std::string& accessFix) {
    const bool refused = reply.status == 401;
    std::string text;
    if (auto server = ServerText(reply.body)) {
        text = std::move(*server);
    } else if (refused) {
        text = "O servidor de aplicação recusou o acesso: token ausente ou inválido.";
    } else {
        text = "O servidor de aplicação respondeu com o erro HTTP " + std::to_string(reply.status) +
               ".";
    }
    if (refused && !accessFix.empty()) {
        throw AppServerError(text, accessFix);
    }
    // A gateway in front of the servers that got no answer from the one it chose.
    if (reply.status == 502 || reply.status == 504) {
        throw AppServerError::Unanswered(text);
    }
    Fail(text);
}

[[noreturn]] void FailMalformed(const std::string& detail) {
    Fail("Resposta inválida do servidor de aplicação: " + detail);
}

// Every by-reference argument must come back, and nothing else; only then are the
// caller's texts replaced, so a bad answer leaves them as they were.
void TakeRefs(std::vector<Arg>& args, const std::map<int, std::string>& refs) {
    std::size_t expected = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (std::holds_alternative<RefArg>(args[i])) {
            ++expected;
            if (!refs.contains(static_cast<int>(i + 1))) {
                FailMalformed("falta o texto por referência do argumento " + std::to_string(i + 1) +
                              ".");
            }
        }
    }
    if (refs.size() != expected) {
        FailMalformed("texto por referência para um argumento que não é por referência.");
    }
    for (const auto& [position, text] : refs) {
        *std::get<RefArg>(args[static_cast<std::size_t>(position - 1)]).text = text;
    }
}

// A call's reply: an error status, or the response read.
proto::Response ReadReply(const Reply& reply, proto::TableSink* sink,
                          const std::string& accessFix) {
    if (reply.status != 200) {
        FailStatus(reply, accessFix);
    }
    try {
        return sink != nullptr ? proto::DecodeResponse(reply.body, *sink)
                               : proto::DecodeResponse(reply.body);
    } catch (const proto::ProtocolError& e) {
        FailMalformed(e.what());
    }
}

}  // namespace

RemoteObject::RemoteObject(TransportFactory transport) : m_make(std::move(transport)) {}

void RemoteObject::Open(const std::function<Endpoint()>& settings) {
    Close();
    // Whatever ends the opening early, the handle is closed afterwards.
    struct CloseUnlessOpened {
        std::unique_ptr<Transport>& transport;
        bool opened = false;
        ~CloseUnlessOpened() {
            if (!opened) {
                transport.reset();
            }
        }
    } guard{m_transport};
    try {
        const Endpoint endpoint = settings();
        m_accessFix = endpoint.accessFix;
        m_transport = m_make(endpoint);
        const Reply reply = m_transport->Open();
        if (reply.status != 200) {
            FailStatus(reply, m_accessFix);
        }
        proto::ObjectInfo info;
        try {
            info = proto::DecodeObjectInfo(reply.body);
        } catch (const proto::ProtocolError& e) {
            FailMalformed(e.what());
        }
        if (info.object != endpoint.serverName) {
            FailMalformed("objeto " + info.object + " em lugar de " + endpoint.serverName + ".");
        }
        m_methods = std::move(info.methods);
        guard.opened = true;
    } catch (const AppServerError& e) {
        m_closedReason = e.what();
        m_closedReasonSaysFix = e.SaysFix();
        throw;
    }
}

void RemoteObject::Close() {
    m_transport.reset();
    m_closedReason.clear();
    m_closedReasonSaysFix = false;
    m_accessFix.clear();
    m_methods.clear();
}

proto::Value RemoteObject::Call(const std::string& method, std::vector<Arg> args,
                                proto::TableSink* sink) {
    const Outgoing call = Encode(method, args);
    Transport& transport = *m_transport;
    const std::string& accessFix = m_accessFix;
    proto::Response response;
    ui::Application::Instance().WaitFor(
        [&] { response = ReadReply(transport.Exchange(call.body), sink, accessFix); });
    if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
        Fail(error->message);
    }
    if (response.id != call.id) {
        FailMalformed("a resposta não corresponde ao pedido.");
    }
    auto& result = std::get<proto::Result>(response.outcome);
    TakeRefs(args, result.refs);
    return std::move(result.answer);
}

RemoteObject::Outgoing RemoteObject::Encode(const std::string& method,
                                            const std::vector<Arg>& args) {
    if (!IsOpen() && m_closedReason.empty()) {
        Fail(kNotOpen);
    }
    if (!IsOpen()) {
        // The screen opens its connection once; only a new opening can reach the server. A
        // reason that says what to put right needs no other way out.
        Fail(std::string(kNotOpen) + " " + m_closedReason +
             (m_closedReasonSaysFix ? "" : std::string(" ") + kReopen));
    }
    proto::Request request{++m_lastId, method, {}};
    for (const auto& arg : args) {
        request.params.push_back(std::visit(
            [](const auto& a) -> proto::Value {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, RefArg>) {
                    return proto::TextRef{*a.text};
                } else {
                    return a;
                }
            },
            arg));
    }
    try {
        return Outgoing{m_lastId, proto::EncodeRequest(request)};
    } catch (const proto::ProtocolError& e) {
        Fail("Argumento inválido na chamada de " + method +
             " ao servidor de aplicação: " + e.what());
    }
}

}  // namespace net
