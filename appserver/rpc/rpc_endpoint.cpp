/*
 * Keeps a table of named methods and turns a request body into a response body in two steps. Read
 * decodes the body, checks each call and settles what can be refused without running anything;
 * Answer then runs the calls and reports each outcome to the observer. Plain methods return a
 * result that Run encodes, while encoded ones hand back a body already in JSON, which may still be
 * written as it is sent. Registration changes the maps without a lock and the serving methods only
 * read them, so methods are to be added before requests are served.
 */
#include "appserver/rpc/rpc_endpoint.h"

namespace appserver {

RpcEndpoint::RpcEndpoint(std::string objectName, Log log)
    : m_objectName(std::move(objectName)), m_log(std::move(log)) {}

void RpcEndpoint::AddMethod(const std::string& name, Method method, Duration duration) {
    AddCallerMethod(
        name,
        [method = std::move(method)](const std::vector<proto::Value>& params, const Caller&) {
            return method(params);
        },
        duration);
}

// Registering a name again replaces the method but keeps its place in m_order, since
// insert_or_assign reports true only for a new key.
void RpcEndpoint::AddCallerMethod(const std::string& name, CallerMethod method, Duration duration) {
    if (m_methods.insert_or_assign(name, std::move(method)).second) {
        m_order.push_back(name);
    }
    SetDuration(name, duration);
}

// A name belongs to one kind only: each kind adds to m_order by its own map, and Run prefers the
// encoded method.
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
        // Clears the mark left by an earlier registration of the same name as short.
        m_short.erase(name);
    }
}

std::string RpcEndpoint::OpeningBody() const {
    return proto::EncodeObjectInfo({m_objectName, MethodNames()});
}

RpcEndpoint::Incoming RpcEndpoint::Read(std::string_view body) const {
    Incoming incoming;
    incoming.received = std::chrono::steady_clock::now();
    // Moves incoming out, so Read must return at once with what this gives. Calls gathered so far
    // are replaced by a single one that carries the error and no id.
    const auto refuse = [&incoming](int code, std::string text) {
        incoming.calls = {Call{{}, code, std::move(text)}};
        incoming.refusal = Refusal(incoming.calls.front());
        return std::move(incoming);
    };
    // The parser would build any depth, so nesting beyond what a request can need is refused
    // before it runs.
    if (JsonDepth(body, kMaxJsonDepth) > kMaxJsonDepth) {
        return refuse(
            proto::rpc_code::InvalidRequest,
            "Invalid Request: aninhamento acima de " + std::to_string(kMaxJsonDepth) + " níveis.");
    }
    proto::RequestBody read;
    try {
        read = proto::DecodeRequestBody(body, kMaxBatchCalls);
    } catch (const proto::RequestError& error) {
        return refuse(error.code(), error.what());
    }
    incoming.batch = read.batch;
    // Each request is checked on its own, so a bad one in a batch does not stop the others.
    for (auto& request : read.requests) {
        incoming.calls.push_back(Checked(std::move(request)));
    }
    // Only a single call can be refused here or marked short. A batch keeps the default duration,
    // and its refused calls are answered in their places among the rest.
    if (!incoming.batch) {
        const Call& call = incoming.calls.front();
        if (call.refusalCode != 0) {
            incoming.refusal = Refusal(call);
        } else if (m_short.contains(call.request.method)) {
            incoming.duration = Duration::Short;
        }
    }
    return incoming;
}

RpcEndpoint::Call RpcEndpoint::Checked(
    std::variant<proto::Request, proto::RequestError> read) const {
    if (const auto* error = std::get_if<proto::RequestError>(&read)) {
        Call refused{{}, error->code(), error->what()};
        // The id read before the error is kept, so that the client can match the error to its
        // call.
        refused.request.id = error->id();
        return refused;
    }
    Call call{std::move(std::get<proto::Request>(read)), 0, {}};
    const std::string& method = call.request.method;
    // Run looks the method up without testing that it was found, and relies on this check.
    if (!m_methods.contains(method) && !m_encoded.contains(method)) {
        call.refusalCode = proto::rpc_code::MethodNotFound;
        call.refusalText =
            "Method not found: " + m_objectName + " não tem o método " + method + ".";
    }
    return call;
}

Body RpcEndpoint::Answer(Incoming incoming) const {
    if (incoming.refusal) {
        for (const Call& call : incoming.calls) {
            Observe({call.request.method, nullptr, call.refusalCode});
        }
        return {std::move(*incoming.refusal), nullptr};
    }
    // A single call's answer may be sent as it is written; a batch's are joined.
    if (!incoming.batch) {
        return Answer(incoming.calls.front(), incoming.caller);
    }
    // Counted from the moment Read began, so time spent waiting before Answer uses up the deadline
    // too. It is tested only before each call: one started 1 ms before the deadline runs to its
    // end, and those after it are refused.
    const auto deadline = incoming.received + m_batchDeadline;
    std::string answers;
    for (Call& call : incoming.calls) {
        if (call.refusalCode == 0 && std::chrono::steady_clock::now() > deadline) {
            call.refusalCode = proto::rpc_code::ServerError;
            call.refusalText = "O conjunto de chamadas passou do prazo de " +
                               std::to_string(m_batchDeadline.count()) +
                               " ms; esta chamada não foi executada.";
        }
        // Whole pulls a streamed body to its end, because the answers have to be joined inside one
        // array. A call that gets no answer gives an empty text and must add no comma.
        std::string answer = Answer(call, incoming.caller).Whole();
        if (!answer.empty()) {
            answers += answers.empty() ? "" : ",";
            answers += answer;
        }
    }
    // A batch made only of notifications gets an empty body, not an empty array.
    if (answers.empty()) {
        return {};
    }
    return {"[" + answers + "]", nullptr};
}

Body RpcEndpoint::Answer(const Call& call, const Caller& caller) const {
    Outcome outcome{call.request.method, nullptr, call.refusalCode};
    // Lives here and not in Run because outcome.result points to it until Observe has returned.
    proto::Result result;
    Body answer;
    if (call.refusalCode != 0) {
        answer.start = Refusal(call);
    } else {
        answer = Run(call.request, caller, result, outcome);
        // A notification has run and is still observed, but its answer is dropped, along with any
        // producer that was not pulled.
        if (!call.request.id) {
            answer = {};
        }
    }
    // For a streamed answer this comes before the rest of the body is written, so the outcome
    // covers the method's run and not the sending.
    Observe(outcome);
    return answer;
}

std::string RpcEndpoint::Refusal(const Call& call) {
    // An empty text means that the call gets no reply; both callers of this method pass it on as
    // it is.
    if (!proto::IsAnswered(call.request.id, call.refusalCode)) {
        return {};
    }
    return proto::EncodeError(call.request.id.value_or(proto::Id{}),
                              {call.refusalCode, call.refusalText});
}

void RpcEndpoint::Observe(const Outcome& outcome) const {
    if (m_observer) {
        m_observer(outcome);
    }
}

Body RpcEndpoint::Run(const proto::Request& request, const Caller& caller, proto::Result& result,
                      Outcome& outcome) const {
    const proto::Id id = request.id.value_or(proto::Id{});
    auto found = m_methods.find(request.method);
    auto writer = m_encoded.find(request.method);
    // Set ahead of the run, so that the handler for other exceptions below need not set it.
    // Success and MethodError overwrite it.
    outcome.errorCode = proto::rpc_code::ServerError;
    try {
        if (writer != m_encoded.end()) {
            Encoded answer = writer->second(id, request.params);
            // Moved to the caller's result so that the observer can see it after the body has been
            // handed over.
            result = std::move(answer.result);
            outcome.errorCode = 0;
            outcome.result = &result;
            return std::move(answer.body);
        }
        result = found->second(request.params, caller);
    } catch (const MethodError& error) {
        outcome.errorCode = error.Code();
        // Only server errors are logged; other codes go back to the client alone. The detail goes
        // to the log and never into the reply.
        if (m_log && error.Code() == proto::rpc_code::ServerError) {
            m_log(request.method + ": " + error.what() +
                  (error.Detail().empty() ? "" : " (" + error.Detail() + ")"));
        }
        return {proto::EncodeError(id, {error.Code(), error.what()}), nullptr};
    } catch (const std::exception& error) {
        if (m_log) {
            m_log(request.method + ": " + error.what());
        }
        return {
            proto::EncodeError(id, {proto::rpc_code::ServerError,
                                    std::string("Erro no servidor de aplicação: ") + error.what()}),
            nullptr};
    }
    // A try of its own, so that a result that cannot be encoded is reported as an internal error
    // and not as a failure of the method. outcome.result is set only after encoding succeeds, so
    // the observer gets no result for a call answered with an error.
    try {
        std::string encoded = proto::EncodeResult(id, result);
        outcome.errorCode = 0;
        outcome.result = &result;
        return {std::move(encoded), nullptr};
    } catch (const std::exception& error) {
        outcome.errorCode = proto::rpc_code::InternalError;
        if (m_log) {
            m_log(request.method + ": " + error.what());
        }
        return {proto::EncodeError(id, {proto::rpc_code::InternalError,
                                        std::string("Internal error: ") + error.what()}),
                nullptr};
    }
}

// Counts nesting in one pass without building anything. Brackets inside strings do not count:
// [{"a":"["}] has depth 2. It stops at the first level beyond the limit, so with a limit of 3 a
// text nested 1000 deep returns 4. Whether the brackets match is left to the parser.
int JsonDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    bool inString = false;
    bool escaped = false;
    for (char c : text) {
        if (inString) {
            // An escape covers exactly one character, so a quote after a single backslash stays in
            // the string, while one after two backslashes ends it.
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
