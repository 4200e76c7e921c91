// libFuzzer target: any bytes as the body of a call or of a batch of calls. The endpoint must
// never throw, and answer a body refused as a whole with one error of a null id, one request
// with one response, a batch with an array of responses, and notifications with nothing: an
// answer for each request that gets one, in the body's order, with that request's id. A body
// whose requests are read must be JSON to its last byte, and each request read survives
// encoding again.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "appserver/rpc/rpc_endpoint.h"
#include "protocol/rpc.h"

namespace {

using appserver::RpcEndpoint;

RpcEndpoint& Endpoint() {
    static RpcEndpoint endpoint = [] {
        RpcEndpoint built("Lvx47520.rdmFechaCustMedCtbl");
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

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

// The ids of the answers the body must get, in its order.
std::vector<proto::Id> AnsweredIds(const proto::RequestBody& read) {
    std::vector<proto::Id> ids;
    for (const auto& element : read.requests) {
        if (const auto* request = std::get_if<proto::Request>(&element)) {
            Check(proto::DecodeRequest(proto::EncodeRequest(*request)) == *request);
            if (request->id) {
                ids.push_back(*request->id);
            }
        } else if (const auto& error = std::get<proto::RequestError>(element);
                   proto::IsAnswered(error.id(), error.code())) {
            ids.push_back(error.id().value_or(proto::Id{}));
        }
    }
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view body(reinterpret_cast<const char*>(data), size);
    const std::string answer = Endpoint().Handle(body);
    proto::RequestBody read;
    try {
        if (appserver::JsonDepth(body, RpcEndpoint::kMaxJsonDepth) > RpcEndpoint::kMaxJsonDepth) {
            throw proto::RequestError(proto::rpc_code::InvalidRequest, "", std::nullopt);
        }
        read = proto::DecodeRequestBody(body, RpcEndpoint::kMaxBatchCalls);
    } catch (const proto::RequestError& refused) {
        const proto::Response response = proto::DecodeResponse(answer);  // throws: a finding
        const auto* error = std::get_if<proto::RpcError>(&response.outcome);
        Check(error && error->code == refused.code() && response.id == proto::Id{});
        return 0;
    }
    // JSON has no NUL outside escapes: a body with one was read short of its end.
    Check(body.find('\0') == std::string_view::npos);
    const std::vector<proto::Id> ids = AnsweredIds(read);
    if (ids.empty()) {
        Check(answer.empty());
    } else if (read.batch) {
        const nlohmann::json answers = nlohmann::json::parse(answer);
        Check(answers.is_array() && answers.size() == ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i) {
            Check(proto::DecodeResponse(answers[i].dump()).id == ids[i]);
        }
    } else {
        Check(proto::DecodeResponse(answer).id == ids.front());
    }
    return 0;
}
