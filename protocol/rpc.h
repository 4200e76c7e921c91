#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "protocol/value.h"

// JSON-RPC 2.0 messages of the application server, and the bodies of the object opening.
// Both sides use these: the client encodes requests and decodes responses, the server the
// other way round. Every function that reads a body checks it strictly, and all of them read
// through one reader (reader.cpp).
namespace proto {

namespace rpc_code {
inline constexpr int ParseError = -32700;
inline constexpr int InvalidRequest = -32600;
inline constexpr int MethodNotFound = -32601;
inline constexpr int InvalidParams = -32602;
inline constexpr int InternalError = -32603;
inline constexpr int ServerError = -32000;  // the server method itself failed
}  // namespace rpc_code

// The id of a request as its client wrote it, which the answer carries back as it came: an
// integer, a text or null. An answer to a request whose id could not be read has null.
class Id final {
public:
    using Form = std::variant<std::monostate, std::int64_t, std::string>;

    Id() = default;
    Id(std::nullopt_t) {}
    Id(std::int64_t integer) : m_form(integer) {}
    Id(std::string text) : m_form(std::move(text)) {}

    const Form& form() const { return m_form; }

    friend bool operator==(const Id&, const Id&) = default;

private:
    Form m_form;
};

// A call: positional arguments in the method's order. Without an id it is a notification,
// which runs and gets no answer.
struct Request {
    std::optional<Id> id;
    std::string method;
    std::vector<Value> params;

    friend bool operator==(const Request&, const Request&) = default;
};

// A normal return: the answer and, for each by-reference argument (1-based position), the
// text the server leaves in it.
struct Result {
    Value answer;
    std::map<int, std::string> refs;

    friend bool operator==(const Result&, const Result&) = default;
};

// The message is the text the user sees, as it is.
struct RpcError {
    int code = 0;
    std::string message;

    friend bool operator==(const RpcError&, const RpcError&) = default;
};

struct Response {
    Id id;
    std::variant<Result, RpcError> outcome;

    friend bool operator==(const Response&, const Response&) = default;
};

// A request that cannot be served as sent. code() is the JSON-RPC code to answer with and
// id() the request's id when it had one that could be read.
class RequestError : public ProtocolError {
public:
    RequestError(int code, const std::string& message, std::optional<Id> id);
    int code() const { return m_code; }
    const std::optional<Id>& id() const { return m_id; }

private:
    int m_code;
    std::optional<Id> m_id;
};

// Whether a request's answer goes out: a notification's does not, unless the notification is
// no request at all (a parse error or an Invalid Request, answered with a null id).
bool IsAnswered(const std::optional<Id>& id, int errorCode);

std::string EncodeRequest(const Request& request);
// One request object. Throws RequestError: ParseError for text that is no JSON,
// InvalidRequest for a message that is no request (a key given twice included),
// InvalidParams for params that are not a list of valid values.
Request DecodeRequest(std::string_view body);

// A request body as the server reads it: one request object, or a batch (a JSON array) of
// them, each element read by DecodeRequest's rules, in the body's order.
struct RequestBody {
    bool batch = false;
    std::vector<std::variant<Request, RequestError>> requests;
};
// Throws RequestError for the body as a whole: ParseError for text that is no JSON anywhere,
// InvalidRequest for an empty batch or one of more than `maxBatch` elements.
RequestBody DecodeRequestBody(std::string_view body, std::size_t maxBatch);

// The id as JSON text, for a writer that builds its body itself.
std::string EncodeId(const Id& id);
std::string EncodeResult(const Id& id, const Result& result);
std::string EncodeError(const Id& id, const RpcError& error);

// Takes a table answer's cells as the decoder reads them, row by row and in column order,
// each already checked against its column (Real for float and datetime columns). Start comes
// first, with the number of rows that follow.
class TableSink {
public:
    virtual ~TableSink() = default;
    virtual void Start(const std::vector<Column>& columns, std::size_t rows) = 0;
    virtual void Null(std::size_t column) = 0;
    virtual void Text(std::size_t column, std::string_view text) = 0;
    virtual void Real(std::size_t column, double value) = 0;
    virtual void Integer(std::size_t column, std::int64_t value) = 0;
    virtual void Boolean(std::size_t column, bool value) = 0;
    virtual void EndRow() = 0;
};

// Throws ProtocolError for anything that is not a JSON-RPC 2.0 response.
Response DecodeResponse(std::string_view body);
// The same, in one pass without a document tree: a table answer's rows go to `sink`, and the
// answer holds the table's columns only. On an error the sink may have taken some rows.
Response DecodeResponse(const std::string& body, TableSink& sink);

// The answer to GET /rpc/<name> when the server has the object.
struct ObjectInfo {
    std::string object;
    std::vector<std::string> methods;

    friend bool operator==(const ObjectInfo&, const ObjectInfo&) = default;
};

std::string EncodeObjectInfo(const ObjectInfo& info);
ObjectInfo DecodeObjectInfo(std::string_view body);

// {"error": "<text>"}: the body of an HTTP error answer (404 for an unknown object, 401, ...).
std::string EncodeErrorBody(std::string_view text);
std::string DecodeErrorBody(std::string_view body);

// "/rpc/<name>" with the name percent-encoded as one path segment.
std::string ObjectPath(std::string_view serverName);

}  // namespace proto
