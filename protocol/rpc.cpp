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

json IdJson(const Id& id) {
    return std::visit(
        [](const auto& form) -> json {
            if constexpr (std::is_same_v<std::decay_t<decltype(form)>, std::monostate>) {
                return nullptr;
            } else {
                return form;
            }
        },
        id.form());
}

}  // namespace

RequestError::RequestError(int code, const std::string& message, std::optional<Id> id)
    : ProtocolError(message), m_code(code), m_id(std::move(id)) {}

bool IsAnswered(const std::optional<Id>& id, int errorCode) {
    return id || errorCode == rpc_code::ParseError || errorCode == rpc_code::InvalidRequest;
}

std::string EncodeId(const Id& id) {
    return Dump(IdJson(id));
}

std::string EncodeRequest(const Request& request) {
    json params = json::array();
    for (const auto& value : request.params) {
        params.push_back(EncodeValue(value));
    }
    json body = {{"jsonrpc", "2.0"}, {"method", request.method}, {"params", std::move(params)}};
    if (request.id) {
        body["id"] = IdJson(*request.id);
    }
    return Dump(body);
}

std::string EncodeResult(const Id& id, const Result& result) {
    json refs = json::object();
    for (const auto& [position, text] : result.refs) {
        if (position < 1) {
            throw ProtocolError("resposta: posição de referência " + std::to_string(position) +
                                " inválida.");
        }
        refs[std::to_string(position)] = text;
    }
    return Dump({{"jsonrpc", "2.0"},
                 {"id", IdJson(id)},
                 {"result", {{"answer", EncodeValue(result.answer)}, {"refs", std::move(refs)}}}});
}

std::string EncodeError(const Id& id, const RpcError& error) {
    return Dump({{"jsonrpc", "2.0"},
                 {"id", IdJson(id)},
                 {"error", {{"code", error.code}, {"message", error.message}}}});
}

std::string EncodeObjectInfo(const ObjectInfo& info) {
    return Dump({{"object", info.object}, {"methods", info.methods}});
}

std::string EncodeErrorBody(std::string_view text) {
    return Dump({{"error", text}});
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
