#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/net/rpc_client.h"
#include "protocol/value.h"
#include "ui/component.h"

namespace net {

// The server object of a connection: its methods are called by name.
class AppServer final {
public:
    explicit AppServer(RpcClient& rpc) : m_rpc(rpc) {}

    // Blocks until the answer. Any failure raises AppServerError and leaves the
    // by-reference texts as they were. A sink takes a table answer's rows (RpcClient::Call).
    proto::Value Call(const std::string& method, std::vector<Arg> args,
                      proto::TableSink* sink = nullptr);
    // The methods the object offered at the opening; none while the connection is closed.
    const std::vector<std::string>& Methods() const;

private:
    RpcClient& m_rpc;
};

}  // namespace net

// The framework's connection to the application server (JSON-RPC over HTTP, see
// docs/protocol.md). Host, port, timeout and token are taken anew at every opening; the
// transport is the process-wide one (net::SetTransportFactory).
class TNetConnection final : public ui::Component {
public:
    using BeforeConnectHandler = std::function<void(TNetConnection& sender)>;

    explicit TNetConnection(std::string name = "netConnection");
    ~TNetConnection() override;

    const std::string& ServerName() const { return m_serverName; }
    void SetServerName(std::string name) { m_serverName = std::move(name); }
    const std::string& Host() const { return m_host; }
    void SetHost(std::string host) { m_host = std::move(host); }
    int Port() const { return m_port; }
    void SetPort(int port) { m_port = port; }

    // True: a failed opening raises net::AppServerError. False: it leaves the connection
    // closed, and the calls made until the next opening or closing fail with the reason.
    bool ThrowException() const { return m_throwException; }
    void SetThrowException(bool on) { m_throwException = on; }

    // Runs before every opening; it may set Host and Port.
    const BeforeConnectHandler& BeforeConnect() const { return m_beforeConnect; }
    void SetBeforeConnect(BeforeConnectHandler handler) { m_beforeConnect = std::move(handler); }

    bool Connected() const;
    // True opens (nothing happens when already open), false closes.
    void SetConnected(bool connected);

    net::AppServer& AppServer() { return m_appServer; }

    // A definition binds "BeforeConnect" to a notify handler.
    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const ui::AnyHandler& handler) override;

private:
    std::string m_serverName;
    std::string m_host;
    int m_port = 0;
    bool m_throwException = true;
    BeforeConnectHandler m_beforeConnect;
    net::RpcClient m_rpc;
    net::AppServer m_appServer;
};
