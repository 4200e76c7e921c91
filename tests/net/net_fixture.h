#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "framework/config/client_config.h"
#include "framework/net/http_transport.h"
#include "framework/net/net_connection.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_app_server.h"

// A fake server and a connection set up the way the closing screen sets its own: the object
// name, and host and port given by the before-open handler.
class NetTest : public testing::Test {
protected:
    // The configuration file the settings came from, as the messages name it.
    static constexpr const char* kConfigFile = "/srv/lvx/client.ini";

    void SetUp() override { Configure(5000); }
    void TearDown() override {
        lvx::SetCurrentConfig({});
        if (!m_tokenFile.empty()) {
            std::filesystem::remove(m_tokenFile);
        }
    }

    void Configure(int timeoutMs, std::string tokenFile = {}) {
        lvx::ClientConfig config;
        config.file = kConfigFile;
        config.appserverTimeoutMs = timeoutMs;
        config.tokenFile = std::move(tokenFile);
        lvx::SetCurrentConfig(config);
    }

    std::string WriteTokenFile(const std::string& content) {
        m_tokenFile = testing::TempDir() + "net_test_token_" + std::to_string(server.Port());
        std::ofstream(m_tokenFile) << content;
        return m_tokenFile;
    }

    void PointAt(TNetConnection& net, int port) {
        net.SetServerName(FakeAppServer::kObjectName);
        net.BeforeConnect.Bind("PointAt", [&net, port](ui::Component&) {
            net.SetHost("127.0.0.1");
            net.SetPort(port);
        });
    }

    void Open() {
        PointAt(connection, server.Port());
        connection.SetConnected(true);
        ASSERT_TRUE(connection.Connected());
    }

    FakeAppServer server;
    TNetConnection connection{"netConnection",
                              net::MakeHttpTransport};  // closed before the server stops

private:
    std::string m_tokenFile;
};
