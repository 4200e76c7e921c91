/*
 * Opens the closing screen inside the test process and plays both the user and the server around
 * it. SetUp builds the application object, a SQLite company file, the configuration and a
 * transport, and only then creates the screen through the dispatcher. A test sets outcomes by
 * method name, acts through the helpers and reads the screen back. Each request body reaches
 * Serve, which records the call before choosing how it ends, so Calls also lists calls that were
 * refused or cut off.
 */
#include "tests/screen/screen_fixture.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include "framework/config/client_config.h"
#include "framework/db/dtm_db_geral.h"
#include "framework/net/memory_transport.h"
#include "protocol/closing.h"
#include "protocol/rpc.h"
#include "ui/application.h"
#include "ui/dispatcher.h"
#include "ui/table.h"

namespace lvx::test {
namespace {

// Qt allows one application object per process, so all tests share this one. It keeps references
// to argc and argv, which is why they are static as well and built before it.
void EnsureApplication() {
    if (QCoreApplication::instance() == nullptr) {
        static int argc = 1;
        static char name[] = "screen_tests";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
}

void CreateBranches(const QString& file) {
    {
        // The connection and its query live in an inner scope because Qt wants no open handle on a
        // connection when removeDatabase drops its name.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "screen_test_setup");
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(
            q.exec("CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, "
                   "NMFILIAL VARCHAR(40), CDEMPRESA CHAR(2))"));
        ASSERT_TRUE(
            q.exec("INSERT INTO FILIAL VALUES "
                   "('0001', 'Matriz São Paulo', '01'), "
                   "('0002', 'Filial Campinas', '01'), "
                   "('0003', 'Distribuidora Nordeste Comércio de Alimentos', '02')"));
    }
    QSqlDatabase::removeDatabase("screen_test_setup");
}

}  // namespace

proto::Table ClosingTable(const std::vector<ClosingRow>& rows) {
    proto::Table table;
    table.columns = proto::ClosingColumns();
    int code = 0;
    for (const ClosingRow& r : rows) {
        const double s = r.seed;
        const proto::Cell status = r.status ? proto::Cell(*r.status) : proto::Cell();
        const proto::Cell empresa = r.empresa ? proto::Cell(*r.empresa) : proto::Cell();
        // Cells are positional and must keep the order of proto::ClosingColumns(). The figures
        // agree with each other: for seed 1, 10 + 5 - 3 = 12 and 100 + 60 - 32 = 128. The constant
        // 10.666667 is 160 / 15, which no seed changes because both sides scale alike. Product
        // codes count from "1" within each table, and "L1" appears only on rows with a status.
        table.rows.push_back({std::string("0001"), std::string("Matriz São Paulo"), 46327.0,
                              std::to_string(++code), r.produto, 10 * s, 100 * s, 5 * s, 60 * s,
                              10.666667, 3 * s, 32 * s, 12 * s, 128 * s, status, empresa,
                              r.status ? proto::Cell(std::string("L1")) : proto::Cell()});
    }
    return table;
}

// The factory and its transports hold `this`, so the screen using them has to go before the
// fixture does. The object name is copied because the endpoint is only a reference during the
// factory call.
net::TransportFactory ScreenTest::ChooseServer(ClientConfig&) {
    return [this](const net::Endpoint& endpoint) {
        const std::string object = endpoint.serverName;
        return std::make_unique<net::MemoryTransport>(
            [object] {
                return net::Reply{
                    200, proto::EncodeObjectInfo(
                             {object, {"GetFechamentos", "VdLote", "GeraLote", "DesfasLote"}})};
            },
            [this](const std::string& body) { return Serve(body); });
    };
}

void ScreenTest::SetUp() {
    EnsureApplication();
    ASSERT_TRUE(m_dir.isValid());
    const QString file = m_dir.filePath("company.db");
    CreateBranches(file);

    ClientConfig config;
    config.appserverHost = "127.0.0.1";
    config.appserverTimeoutMs = 5000;
    config.dbDriver = "QSQLITE";
    config.dbName = file.toStdString();
    dtmDBGeral().Close();
    // The configuration is passed by reference and published only afterwards, so an override can
    // still redirect it.
    const net::TransportFactory transport = ChooseServer(config);
    SetCurrentConfig(config);

    // These stand before the screen exists, since Serve would otherwise answer a load with the
    // text "OK" instead of a table.
    Answer("GetFechamentos", ClosingTable({}));
    Answer("VdLote", ClosingTable({}));

    // This is global state, so a company left by an earlier test must not reach the new screen.
    stCdEmpresa.clear();
    ui::Dispatcher::Run([&] { CriaFechaCustMedCtbl(transport); });
    ASSERT_NE(frmFechaCustMedCtbl, nullptr);
}

// GoogleTest runs this even when SetUp stopped at a failed assertion, hence the null check. The
// screen goes first, while the members behind its transport still exist.
void ScreenTest::TearDown() {
    if (frmFechaCustMedCtbl != nullptr) {
        ui::Application::Instance().Destroy(*frmFechaCustMedCtbl);
    }
    dtmDBGeral().Close();
    SetCurrentConfig({});
}

// The server object: refuses, answers and leaves company codes as the test asked.
net::Reply ScreenTest::Serve(const std::string& requestBody) {
    const proto::Request call = proto::DecodeRequest(requestBody);
    m_calls.push_back(call);
    // A transport failure wins over a refusal, and a refusal over an answer. Each setting stays in
    // force for the rest of the test.
    if (const auto failure = m_transportFailures.find(call.method);
        failure != m_transportFailures.end()) {
        throw failure->second;
    }
    if (const auto refusal = m_refusals.find(call.method); refusal != m_refusals.end()) {
        return {200, proto::EncodeError(*call.id, {proto::rpc_code::ServerError, refusal->second})};
    }
    proto::Result result;
    const auto answer = m_answers.find(call.method);
    result.answer = answer != m_answers.end() ? answer->second : proto::Value(std::string("OK"));
    // Reference results are keyed by position counted from 1: a TextRef as first parameter comes
    // back under key 1. Without LeaveCompany its own text is echoed.
    for (std::size_t i = 0; i < call.params.size(); ++i) {
        if (const auto* ref = std::get_if<proto::TextRef>(&call.params[i])) {
            const auto company = m_companies.find(call.method);
            result.refs[static_cast<int>(i) + 1] =
                company != m_companies.end() ? company->second : ref->text;
        }
    }
    return {200, proto::EncodeResult(*call.id, result)};
}

void ScreenTest::Answer(const std::string& method, proto::Value answer) {
    m_answers[method] = std::move(answer);
}

void ScreenTest::Refuse(const std::string& method, std::string message) {
    m_refusals[method] = std::move(message);
}

void ScreenTest::FailInTransport(const std::string& method, const net::AppServerError& error) {
    // Unlike operator[], insert_or_assign needs no default constructor for the error type.
    m_transportFailures.insert_or_assign(method, error);
}

void ScreenTest::LeaveCompany(const std::string& method, std::string company) {
    m_companies[method] = std::move(company);
}

std::vector<proto::Request> ScreenTest::Calls(const std::string& method) const {
    std::vector<proto::Request> calls;
    for (const proto::Request& call : m_calls) {
        if (method.empty() || call.method == method) {
            calls.push_back(call);
        }
    }
    return calls;
}

void ScreenTest::Type(ui::Edit& edit, const std::string& text) {
    ui::Dispatcher::Run([&] {
        Screen().SetFocusedControl(&edit);
        edit.UserEdit(text);
    });
}

void ScreenTest::Tab(bool forward) {
    ui::Dispatcher::Run([&] { Screen().SelectNext(forward); });
}

void ScreenTest::Click(ui::Control& control) {
    ui::Dispatcher::Run([&] { Screen().UserClick(control); });
}

void ScreenTest::Navigate(ui::NavigateButton button) {
    ui::Dispatcher::Run([&] { Screen().dbnPadrao().Press(button); });
}

void ScreenTest::Verify() {
    Click(Screen().sbtVerificar());
}

void ScreenTest::Select(const std::string& code, const std::string& date) {
    // The code field is left by Tab and the date field by moving the focus to the grid, each as a
    // separate dispatcher action.
    Type(Screen().edtCdFilial(), code);
    Tab();
    Type(Screen().depData(), date);
    ui::Dispatcher::Run([&] { Screen().SetFocusedControl(&Screen().dbgPadrao()); });
}

std::string ScreenTest::StatusLine() const {
    return Screen().StatusText().Text();
}

std::string ScreenTest::FocusedName() const {
    const ui::Control* focused = Screen().FocusedControl();
    return focused != nullptr ? focused->Name() : std::string();
}

std::vector<std::string> ScreenTest::GridColumn(int column) const {
    std::vector<std::string> cells;
    const ui::DataGrid& grid = Screen().dbgPadrao();
    for (int row = 0; row < grid.RowCount(); ++row) {
        cells.push_back(grid.CellText(row, column));
    }
    return cells;
}

}  // namespace lvx::test
