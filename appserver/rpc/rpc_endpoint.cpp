#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

RpcEndpoint::RpcEndpoint(std::string objectName, Log log)
    : m_objectName(std::move(objectName)), m_log(std::move(log)) {}

void RpcEndpoint::AddMethod(const std::string& name, Method method, Duration duration) {
    if (m_methods.insert_or_assign(name, std::move(method)).second) {
        m_order.push_back(name);
    }
    SetDuration(name, duration);
}

void RpcEndpoint::AddEncodedMethod(const std::string& name, EncodedMethod method,
                                   Duration duration) {
    if (m_encoded.insert_or_assign(name, std::move(method)).second) {
        m_order.push_back(name);
    }
    SetDuration(name, duration);
}

void RpcEndpoint::SetDuration(const std::string& name, Duration duration) {
    if (duration == Duration::Short) {
        m_short.insert(name);
    } else {
        m_short.erase(name);
    }
}

std::string RpcEndpoint::OpeningBody() const {
    return proto::EncodeObjectInfo({m_objectName, MethodNames()});
}

RpcEndpoint::Incoming RpcEndpoint::Read(std::string_view body) const {
    Incoming incoming;
    const auto refuse = [&incoming](int code, std::optional<std::int64_t> id, std::string text) {
        incoming.refusalCode = code;
        incoming.refusal = proto::EncodeError(id, {code, std::move(text)});
        return std::move(incoming);
    };
    // The parser would build any depth, so nesting beyond what a request can need is refused
    // before it runs.
    if (JsonDepth(body, kMaxJsonDepth) > kMaxJsonDepth) {
        return refuse(
            proto::rpc_code::InvalidRequest, std::nullopt,
            "Invalid Request: aninhamento acima de " + std::to_string(kMaxJsonDepth) + " níveis.");
    }
    try {
        incoming.request = proto::DecodeRequest(body);
    } catch (const proto::RequestError& error) {
        return refuse(error.code(), error.id(), error.what());
    }
    const std::string& method = incoming.request.method;
    if (!m_methods.contains(method) && !m_encoded.contains(method)) {
        return refuse(proto::rpc_code::MethodNotFound, incoming.request.id,
                      "Method not found: " + m_objectName + " não tem o método " + method + ".");
    }
    incoming.duration = m_short.contains(method) ? Duration::Short : Duration::Long;
    return incoming;
}

Body RpcEndpoint::Answer(Incoming incoming) const {
    Outcome outcome;
    outcome.method = incoming.request.method;
    proto::Result result;
    Body answer;
    if (incoming.refusal) {
        outcome.errorCode = incoming.refusalCode;
        answer.start = std::move(*incoming.refusal);
    } else {
        answer = Call(incoming.request, result, outcome);
    }
    if (m_observer) {
        m_observer(outcome);
    }
    return answer;
}

Body RpcEndpoint::Call(const proto::Request& request, proto::Result& result,
                       Outcome& outcome) const {
    auto found = m_methods.find(request.method);
    auto writer = m_encoded.find(request.method);
    outcome.errorCode = proto::rpc_code::ServerError;
    try {
        if (writer != m_encoded.end()) {
            Encoded answer = writer->second(request.id, request.params);
            result = std::move(answer.result);
            outcome.errorCode = 0;
            outcome.result = &result;
            return std::move(answer.body);
        }
        result = found->second(request.params);
    } catch (const MethodError& error) {
        outcome.errorCode = error.Code();
        if (m_log && error.Code() == proto::rpc_code::ServerError) {
            m_log(request.method + ": " + error.what() +
                  (error.Detail().empty() ? "" : " (" + error.Detail() + ")"));
        }
        return {proto::EncodeError(request.id, {error.Code(), error.what()}), nullptr};
    } catch (const std::exception& error) {
        if (m_log) {
            m_log(request.method + ": " + error.what());
        }
        return {proto::EncodeError(request.id,
                                   {proto::rpc_code::ServerError,
                                    std::string("Erro no servidor de aplicação: ") + error.what()}),
                nullptr};
    }
    try {
        std::string encoded = proto::EncodeResult(request.id, result);
        outcome.errorCode = 0;
        outcome.result = &result;
        return {std::move(encoded), nullptr};
    } catch (const std::exception& error) {
        outcome.errorCode = proto::rpc_code::InternalError;
        if (m_log) {
            m_log(request.method + ": " + error.what());
        }
        return {proto::EncodeError(request.id, {proto::rpc_code::InternalError,
                                                std::string("Internal error: ") + error.what()}),
                nullptr};
    }
}

int JsonDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > deepest) {
                deepest = depth;
                if (deepest > limit) {
                    return deepest;
                }
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

}  // namespace appserver
