#include "protocol/rpc.h"

#include <nlohmann/json.hpp>

#include "protocol/codec.h"

namespace proto {
namespace {

using nlohmann::json;

// Text that cannot be dumped (a text that is not UTF-8) is a protocol error like any other.
std::string Dump(const json& j) {
    try {
        return j.dump();
    } catch (const json::exception&) {
        throw ProtocolError("texto que não é UTF-8 válido.");
    }
}

// A body is its whole length: the parser takes a NUL for the end of its input, so a NUL
// anywhere (JSON has none outside escapes) makes the body no JSON.
std::optional<json> Parse(std::string_view body) {
    if (body.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    try {
        return json::parse(body);
    } catch (const json::parse_error&) {
        return std::nullopt;
    }
}

// For the bodies the client reads. A number too large for a double (1e400) is valid JSON that
// the library refuses with its own text, which must not reach the user.
json ParseOrThrow(std::string_view body, const char* what) {
    std::optional<json> j;
    try {
        j = Parse(body);
    } catch (const json::out_of_range&) {
        throw ProtocolError(std::string(what) + ": número fora do intervalo representável.");
    }
    if (!j) {
        throw ProtocolError(std::string(what) + ": o corpo não é JSON válido.");
    }
    return std::move(*j);
}

bool IsVersion2(const json& j) {
    const auto version = j.find("jsonrpc");
    return version != j.end() && *version == "2.0";
}

std::optional<std::int64_t> IntegerId(const json& id) {
    if (id.is_number_integer() &&
        (id.is_number_unsigned() ? id.get<std::uint64_t>() <= INT64_MAX : true)) {
        return id.get<std::int64_t>();
    }
    return std::nullopt;
}

}  // namespace

RequestError::RequestError(int code, const std::string& message, std::optional<std::int64_t> id)
    : ProtocolError(message), m_code(code), m_id(id) {}

std::string EncodeRequest(const Request& request) {
    json params = json::array();
    for (const auto& value : request.params) {
        params.push_back(EncodeValue(value));
    }
    return Dump({{"jsonrpc", "2.0"},
                 {"id", request.id},
                 {"method", request.method},
                 {"params", std::move(params)}});
}

Request DecodeRequest(std::string_view body) {
    std::optional<json> parsed;
    try {
        parsed = Parse(body);
    } catch (const json::out_of_range&) {
        // A number no double holds: the library's own text stays out of the answer.
    }
    if (!parsed) {
        throw RequestError(rpc_code::ParseError, "Parse error: o corpo não é JSON válido.",
                           std::nullopt);
    }
    const json& j = *parsed;
    if (!j.is_object()) {
        throw RequestError(rpc_code::InvalidRequest, "Invalid Request: esperado um objeto.",
                           std::nullopt);
    }
    const auto id = j.find("id");
    const std::optional<std::int64_t> requestId = id == j.end() ? std::nullopt : IntegerId(*id);
    if (!requestId) {
        throw RequestError(rpc_code::InvalidRequest,
                           "Invalid Request: \"id\" deve ser um número inteiro.", std::nullopt);
    }
    if (!IsVersion2(j)) {
        throw RequestError(rpc_code::InvalidRequest,
                           "Invalid Request: \"jsonrpc\" deve ser \"2.0\".", requestId);
    }
    const auto method = j.find("method");
    if (method == j.end() || !method->is_string()) {
        throw RequestError(rpc_code::InvalidRequest, "Invalid Request: \"method\" deve ser texto.",
                           requestId);
    }
    for (const auto& item : j.items()) {
        if (item.key() != "jsonrpc" && item.key() != "id" && item.key() != "method" &&
            item.key() != "params") {
            throw RequestError(rpc_code::InvalidRequest,
                               "Invalid Request: chave desconhecida \"" + item.key() + "\".",
                               requestId);
        }
    }
    Request request;
    request.id = *requestId;
    request.method = method->get<std::string>();
    if (const auto params = j.find("params"); params != j.end()) {
        if (!params->is_array()) {
            throw RequestError(rpc_code::InvalidParams,
                               "Invalid params: os argumentos devem ser uma lista.", requestId);
        }
        for (std::size_t i = 0; i < params->size(); ++i) {
            try {
                request.params.push_back(DecodeValue((*params)[i]));
            } catch (const ProtocolError& e) {
                throw RequestError(
                    rpc_code::InvalidParams,
                    "Invalid params: argumento " + std::to_string(i + 1) + ": " + e.what(),
                    requestId);
            }
        }
    }
    return request;
}

std::string EncodeResult(std::int64_t id, const Result& result) {
    json refs = json::object();
    for (const auto& [position, text] : result.refs) {
        if (position < 1) {
            throw ProtocolError("resposta: posição de referência " + std::to_string(position) +
                                " inválida.");
        }
        refs[std::to_string(position)] = text;
    }
    return Dump({{"jsonrpc", "2.0"},
                 {"id", id},
                 {"result", {{"answer", EncodeValue(result.answer)}, {"refs", std::move(refs)}}}});
}

std::string EncodeError(std::optional<std::int64_t> id, const RpcError& error) {
    return Dump({{"jsonrpc", "2.0"},
                 {"id", id ? json(*id) : json(nullptr)},
                 {"error", {{"code", error.code}, {"message", error.message}}}});
}

std::string EncodeObjectInfo(const ObjectInfo& info) {
    return Dump({{"object", info.object}, {"methods", info.methods}});
}

ObjectInfo DecodeObjectInfo(std::string_view body) {
    const json j = ParseOrThrow(body, "abertura");
    const auto object = j.is_object() ? j.find("object") : j.end();
    if (!j.is_object() || object == j.end() || !object->is_string()) {
        throw ProtocolError("abertura: falta o nome do objeto.");
    }
    const auto methods = j.find("methods");
    if (methods == j.end() || !methods->is_array()) {
        throw ProtocolError("abertura: falta a lista de métodos.");
    }
    ObjectInfo info;
    info.object = object->get<std::string>();
    for (const auto& method : *methods) {
        if (!method.is_string()) {
            throw ProtocolError("abertura: nome de método que não é texto.");
        }
        info.methods.push_back(method.get<std::string>());
    }
    return info;
}

std::string EncodeErrorBody(std::string_view text) {
    return Dump({{"error", text}});
}

std::string DecodeErrorBody(std::string_view body) {
    const json j = ParseOrThrow(body, "erro");
    const auto error = j.is_object() ? j.find("error") : j.end();
    if (!j.is_object() || error == j.end() || !error->is_string()) {
        throw ProtocolError("erro: falta o texto do erro.");
    }
    return error->get<std::string>();
}

std::string ObjectPath(std::string_view serverName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string path = "/rpc/";
    for (const char ch : serverName) {
        const auto byte = static_cast<unsigned char>(ch);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
            byte == '~') {
            path += ch;
        } else {
            path += '%';
            path += kHex[byte >> 4];
            path += kHex[byte & 0x0F];
        }
    }
    return path;
}

}  // namespace proto
