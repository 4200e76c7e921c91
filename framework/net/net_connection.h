#pragma once

#include <string>

#include "framework/net/remote_object.h"
#include "framework/net/transport.h"
#include "ui/component.h"
#include "ui/event.h"

// The framework's connection to the application server (JSON-RPC over HTTP, see
// docs/protocol.md). Host, port, timeout and token are taken anew at every opening.
class TNetConnection final : public ui::Component {
public:
    // `transport` makes the transport of each opening: net::MakeHttpTransport in the program.
    TNetConnection(std::string name, net::TransportFactory transport);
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

    bool Connected() const;
    // True opens (nothing happens when already open), false closes.
    void SetConnected(bool connected);

    // The server object, its methods called by name.
    net::RemoteObject& AppServer() { return m_appServer; }

    // Runs before every opening; it may set Host and Port.
    ui::Event<ui::Component&> BeforeConnect;
    void BindEvent(const std::string& eventName, const std::string& handlerName,
                   const ui::AnyHandler& handler) override;

private:
    std::string m_serverName;
    std::string m_host;
    int m_port = 0;
    bool m_throwException = true;
    net::RemoteObject m_appServer;
};
