// libFuzzer target: any bytes as the body of a call. The endpoint must answer every body with
// one JSON-RPC response and never throw; a body it accepts must be JSON to its last byte and
// survive encoding again; the parse error answers with a null id.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "appserver/rpc/rpc_endpoint.h"
#include "protocol/rpc.h"

namespace {

appserver::RpcEndpoint& Endpoint() {
    static appserver::RpcEndpoint endpoint = [] {
        appserver::RpcEndpoint built("Lvx47520.rdmFechaCustMedCtbl");
        for (const char* name : {"GetFechamentos", "VdLote", "GeraLote", "DesfasLote"}) {
            built.AddMethod(name, [](const std::vector<proto::Value>& params) {
                // Hands the arguments back as the answer: their encoding is checked as well.
                proto::Result result;
                if (!params.empty()) {
                    result.answer = params.front();
                }
                for (std::size_t i = 0; i < params.size(); ++i) {
                    if (const auto* ref = std::get_if<proto::TextRef>(&params[i])) {
                        result.refs[static_cast<int>(i + 1)] = ref->text;
                    }
                }
                return result;
            });
        }
        return built;
    }();
    return endpoint;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string answer = Endpoint().Handle(body);
    const proto::Response response = proto::DecodeResponse(answer);  // throws: a finding
    if (const auto* error = std::get_if<proto::RpcError>(&response.outcome)) {
        if (error->code == proto::rpc_code::ParseError && response.id) {
            std::abort();
        }
        return 0;
    }
    // JSON has no NUL outside escapes: a body with one was accepted short of its end.
    if (body.find('\0') != std::string_view::npos) {
        std::abort();
    }
    const proto::Request request = proto::DecodeRequest(body);
    if (proto::DecodeRequest(proto::EncodeRequest(request)) != request ||
        response.id != request.id) {
        std::abort();
    }
    return 0;
}
