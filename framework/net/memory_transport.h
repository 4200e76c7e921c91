#pragma once

#include <functional>
#include <string>

#include "framework/net/transport.h"

namespace net {

// A server object in the same process: the opening and every call are answered by
// functions, with no socket. How the RPC core is tested, and how screens are tested
// without a server.
class MemoryTransport final : public Transport {
public:
    using OpenHandler = std::function<Reply()>;
    using CallHandler = std::function<Reply(const std::string& requestBody)>;

    MemoryTransport(OpenHandler open, CallHandler call)
        : m_open(std::move(open)), m_call(std::move(call)) {}

    Reply Open() override { return m_open(); }
    Reply Exchange(const std::string& requestBody) override { return m_call(requestBody); }

private:
    OpenHandler m_open;
    CallHandler m_call;
};

}  // namespace net
