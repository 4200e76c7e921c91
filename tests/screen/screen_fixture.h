#pragma once

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QTemporaryDir>

#include "framework/components/tdateeditplus.h"
#include "framework/config/client_config.h"
#include "framework/net/remote_object.h"
#include "framework/net/transport.h"
#include "protocol/rpc.h"
#include "protocol/value.h"
#include "screen/Cli_Lvx47520.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_platform.h"
#include "ui/dispatcher.h"

namespace lvx::test {

// One closing row as the server sends it; the figures are derived from `seed`.
struct ClosingRow {
    ClosingRow(std::string product, std::optional<std::string> batchStatus = std::nullopt,
               std::optional<std::string> company = std::string("01"))
        : produto(std::move(product)),
          status(std::move(batchStatus)),
          empresa(std::move(company)) {}

    std::string produto;
    std::optional<std::string> status;  // nothing: no batch
    std::optional<std::string> empresa;
    double seed = 1;
};

proto::Table ClosingTable(const std::vector<ClosingRow>& rows);

// The closing screen opened the way the host opens it, against a recording server object in
// memory (the connection's in-memory transport) and a company database in a temporary SQLite file
// with three branches: "0001" (company "01"), "0002" (company "01") and "0003" (company "02").
class ScreenTest : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    TfrmFechaCustMedCtbl& Screen() const { return *frmFechaCustMedCtbl; }

    // What the server answers, by method; calls without an answer get "OK".
    void Answer(const std::string& method, proto::Value answer);
    // The next calls of `method` fail on the server with `message`.
    void Refuse(const std::string& method, std::string message);
    // The next calls of `method` reach the server and then fail in the transport with `error`.
    void FailInTransport(const std::string& method, const net::AppServerError& error);
    // The by-reference company code the server leaves for `method`.
    void LeaveCompany(const std::string& method, std::string company);
    std::vector<proto::Request> Calls(const std::string& method = {}) const;

    // The user's actions, each one user action through the dispatcher.
    void Type(ui::Edit& edit, const std::string& text);
    void Tab(bool forward = true);
    void Click(ui::Control& control);
    void Navigate(ui::NavigateButton button);
    // The verify action: reloads for the fields as they stand.
    void Verify();

    // Types a code and a date and leaves the selection panel for the batch field.
    void Select(const std::string& code, const std::string& date);

    std::string StatusLine() const;
    std::string FocusedName() const;
    std::vector<std::string> GridColumn(int column) const;
    std::vector<std::string> Errors() const { return platform.errors; }

    RecordingPlatform platform;

protected:
    // Where the screen's connection goes, as the transport it opens with: by default a server
    // object in memory that answers through Serve. A test of the real connection points the
    // configuration at a server on loopback instead and gives the HTTP transport.
    virtual net::TransportFactory ChooseServer(ClientConfig& config);
    // The answer to a request body as the test set it up (Answer, Refuse, LeaveCompany).
    net::Reply Serve(const std::string& requestBody);

private:
    QTemporaryDir m_dir;
    std::vector<proto::Request> m_calls;
    std::map<std::string, proto::Value> m_answers;
    std::map<std::string, std::string> m_companies;
    std::map<std::string, std::string> m_refusals;
    std::map<std::string, net::AppServerError> m_transportFailures;
};

}  // namespace lvx::test
