// The movements window against the reference application server and its demo data.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "appserver/db/schema.h"
#include "appserver/demo/demo.h"
#include "framework/components/tdateeditplus.h"
#include "framework/config/client_config.h"
#include "framework/db/dtm_db_geral.h"
#include "screen/Cli_Lvx47520.h"
#include "screen/movimentos.h"
#include "tests/appserver/support.h"
#include "tests/support/recording_platform.h"
#include "ui/dispatcher.h"
#include "ui/grid_text.h"
#include "ui/table.h"

namespace {

using testing_support::ServerUnderTest;
using testing_support::TempDir;

common::Decimal Sum(ui::Table& table, const char* field, const char* kind) {
    common::Decimal sum;
    for (int row = 0; row < table.RecordCount(); ++row) {
        table.ReadRow(row, [&] {
            if (table.FieldByName("TPMOVIMENTO").AsString() == kind) {
                sum += *common::Decimal::FromDouble(table.FieldByName(field).AsFloat());
            }
        });
    }
    return sum;
}

class Movements : public testing::Test {
protected:
    void SetUp() override {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "screen_server_tests";
            static char* argv[] = {name, nullptr};
            static QCoreApplication app(argc, argv);
        }
        file = (m_dir.Path() / "company.db").string();
        {
            auto db = appserver::db::Open("sqlite:" + file);
            appserver::CreateSchema(*db);
            ASSERT_TRUE(appserver::InsertDemoData(*db, {2026, 11, 15}, {}));
        }
        m_server = std::make_unique<ServerUnderTest>("sqlite:" + file);
        lvx::ClientConfig config;
        config.appserverHost = "127.0.0.1";
        config.appserverPort = m_server->Port();
        config.appserverTimeoutMs = 10000;
        config.dbDriver = "QSQLITE";
        config.dbName = file;
        dtmDBGeral().Close();
        lvx::SetCurrentConfig(config);
        ui::Dispatcher::Run([] { CriaFechaCustMedCtbl(); });
        ASSERT_NE(frmFechaCustMedCtbl, nullptr);
    }

    void TearDown() override {
        ui::Application& app = ui::Application::Instance();
        while (!app.Forms().empty()) {
            app.Destroy(*app.Forms().back());
        }
        dtmDBGeral().Close();
        lvx::SetCurrentConfig({});
    }

    TfrmFechaCustMedCtbl& Screen() const { return *frmFechaCustMedCtbl; }

    void Load(const std::string& branch, const std::string& date) {
        ui::Dispatcher::Run([&] {
            Screen().edtCdFilial().SetText(branch);
            Screen().depData().SetText(date);
            Screen().sbtVerificar().Click();
        });
    }

    lvx::test::RecordingPlatform platform;
    TempDir m_dir;
    std::string file;
    std::unique_ptr<ServerUnderTest> m_server;
};

TEST_F(Movements, ExplainEveryRowOfTheMonthAsTheServerClosedIt) {
    ASSERT_TRUE(Screen().dbgPadrao().HasRowAction());
    EXPECT_EQ(Screen().dbgPadrao().RowActionCaption(), "Movimentos do produto");
    // August: computed from the movements; October and July: the figures frozen by the
    // generated and the posted batch.
    struct Month {
        const char* date;
        const char* note;
    };
    for (const Month& month :
         {Month{"10/08/2026", "Mês sem lote contábil: os valores são calculados"},
          Month{"15/10/2026",
                "Lote contábil SAI0001202610 gerado e ainda não contabilizado: os "
                "valores do mês são os congelados"},
          Month{"10/07/2026",
                "Lote contábil SAI0001202607 contabilizado: os valores do mês são "
                "os congelados"}}) {
        const char* date = month.date;
        SCOPED_TRACE(date);
        Load("0001", date);
        ui::Table& closing = Screen().cdsFechaCustMedCtbl();
        ASSERT_GT(closing.RecordCount(), 5);
        for (int row = 0; row < closing.RecordCount(); row += closing.RecordCount() / 5) {
            SCOPED_TRACE(row);
            ui::Dispatcher::Run([&] {
                closing.MoveTo(row);
                Screen().dbgPadrao().ActivateRow();
            });
            ASSERT_TRUE(platform.errors.empty()) << platform.errors.front();
            auto* window = dynamic_cast<TfrmMovimentosProduto*>(Screen().frmMovimentos());
            ASSERT_NE(window, nullptr);
            EXPECT_EQ(window->Caption(), "Movimentos do produto");
            const common::ClosingFigures f = ReadClosingFigures(closing);

            ui::Table& moves = window->cdsMovimentos();
            EXPECT_EQ(Sum(moves, "QTMOVIMENTO", "E"), f.qtTotalEntr);
            EXPECT_EQ(Sum(moves, "VRMOVIMENTO", "E"), f.vrTotalEntr);
            EXPECT_EQ(Sum(moves, "QTMOVIMENTO", "S"), f.qtTotalSaid);
            EXPECT_EQ(Sum(moves, "VRMOVIMENTO", "S"), f.vrSaidas);
            EXPECT_TRUE(window->Get<ui::Label>("lblFechamento").Caption().starts_with(month.note));

            const std::vector<CostStep> steps = CostSteps(f);
            ASSERT_EQ(steps.size(), 6u);
            EXPECT_EQ(steps[3].cost, f.vrCustoCtbl);
            EXPECT_EQ(steps[4].value, f.vrSaidas);
            EXPECT_EQ(steps[5].quantity, f.qtSaldoFin);
            EXPECT_EQ(steps[5].value, f.vrSaldoFin);
            EXPECT_EQ(window->cdsCalculo().RecordCount(), 6);
        }
    }
    EXPECT_TRUE(platform.errors.empty());
}

// October holds the generated batch. An inflow written into it afterwards, before the lock
// existed, is outside the frozen figures: the status line says how far, the movements window
// marks it.
TEST_F(Movements, AMovementWrittenAfterTheClosingIsMarkedAndTheMonthSaysHowFarItIs) {
    std::string product;
    {
        auto db = appserver::db::Open("sqlite:" + file);
        product = db->Query(
                        "SELECT MIN(CDPRODUTO) FROM MOVESTOQUE WHERE CDFILIAL = '0001' AND"
                        " DTMOVIMENTO >= '2026-10-01' AND DTMOVIMENTO < '2026-11-01'")[0]
                      .Text(0);
        testing_support::WriteBeforeThePeriodLock(
            *db,
            "INSERT INTO MOVESTOQUE (CDFILIAL, CDPRODUTO, DTMOVIMENTO, TPMOVIMENTO,"
            " QTMOVIMENTO, VRMOVIMENTO) VALUES ('0001', '" +
                product + "', '2026-10-02', 'E', 7, 70)");
    }
    Load("0001", "15/10/2026");
    ui::Table& closing = Screen().cdsFechaCustMedCtbl();
    int row = -1;
    for (int r = 0; r < closing.RecordCount() && row < 0; ++r) {
        closing.ReadRow(
            r, [&] { row = closing.FieldByName("CDPRODUTO").AsString() == product ? r : -1; });
    }
    ASSERT_GE(row, 0);
    ui::Dispatcher::Run([&] { closing.MoveTo(row); });
    const std::string& hint = Screen().StatusText().Hint();
    EXPECT_TRUE(
        hint.starts_with("Lote contábil do mês: SAI0001202610\nOs movimentos de 10/2026 "
                         "não dão mais os valores congelados no lote SAI0001202610 em 1 "
                         "produto (" +
                         product + ")"))
        << hint;
    EXPECT_NE(hint.find("\nEste produto:\nQuantidade Entradas "), std::string::npos) << hint;

    ui::Dispatcher::Run([&] { Screen().dbgPadrao().ActivateRow(); });
    auto* window = dynamic_cast<TfrmMovimentosProduto*>(Screen().frmMovimentos());
    ASSERT_NE(window, nullptr);
    const ui::DataGrid& grid = window->dbgMovimentos();
    ASSERT_EQ(grid.Columns().back().fieldName, "TPCUSTO");
    const int situation = static_cast<int>(grid.Columns().size()) - 1;
    int marked = 0;
    for (int r = 0; r < grid.RowCount(); ++r) {
        SCOPED_TRACE(r);
        const ui::RowLook look = grid.RowLookAt(r);
        if (look == ui::RowLook{}) {
            EXPECT_EQ(grid.CellText(r, situation), "");
            continue;
        }
        ++marked;
        EXPECT_EQ(look, (ui::RowLook{ui::Color::Error(),
                                     "Lançado após o fechamento; fora do custo do mês."}));
        EXPECT_EQ(grid.CellText(r, situation), "fora do custo do mês");
        EXPECT_EQ(grid.CellText(r, 0), "02/10/2026");
    }
    EXPECT_EQ(marked, 1);
    EXPECT_TRUE(platform.errors.empty());
}

// Each outflow takes what the closing's rule gives the outflows up to it less what it gave
// those before: the values add up to the month's outflow value, one cent off the average at
// most; one outside the frozen figures takes none.
TEST(ValueOutflows, AddUpToTheClosingsOutflowValue) {
    common::ClosingFigures f;
    f.qtTotalEntr = *common::Decimal::FromDouble(3);
    f.vrTotalEntr = *common::Decimal::FromDouble(10);
    f.qtTotalSaid = *common::Decimal::FromDouble(3);
    common::CloseAtAverageCost(f, {});
    ui::Dataset movements{{{"TPMOVIMENTO", ui::FieldType::Text, 1},
                           {"QTMOVIMENTO", ui::FieldType::Float, 0},
                           {"VRMOVIMENTO", ui::FieldType::Float, 0},
                           {"TPCUSTO", ui::FieldType::Text, 1}},
                          {}};
    const ui::Variant none;
    for (const char* type : {"E", "S", "S", "S", "S"}) {
        movements.rows.push_back(
            {std::string(type), type[0] == 'E' ? 3.0 : 1.0, type[0] == 'E' ? 10.0 : 0.0, none});
    }
    movements.rows[3][3] = std::string("N");
    ValueOutflows(movements, f);
    std::vector<ui::Variant> values;
    for (const auto& row : movements.rows) {
        values.push_back(row[2]);
    }
    EXPECT_EQ(values, (std::vector<ui::Variant>{10.0, 3.33, 3.34, none, 3.33}));
}

// What the frozen figures hold of each movement, as the server marks it: outside them, cannot
// be told, held; a server that sends no marks leaves every movement plain.
TEST(MovementLook, FollowsTheServersMarks) {
    ui::Table movements("cdsMovimentos");
    movements.Load(ui::Dataset{{{"TPCUSTO", ui::FieldType::Text, 1}},
                               {{std::string("N")}, {std::string("?")}, {ui::Variant()}}});
    const auto lookAt = [&](int row) {
        ui::RowLook look;
        movements.ReadRow(row, [&] { look = MovementLook(movements); });
        return look;
    };
    EXPECT_EQ(lookAt(0), (ui::RowLook{ui::Color::Error(),
                                      "Lançado após o fechamento; fora do custo do mês."}));
    EXPECT_EQ(lookAt(1).color, ui::Color{});
    EXPECT_NE(lookAt(1).hint.find("não é possível dizer quais estão fora do custo do mês"),
              std::string::npos);
    EXPECT_EQ(lookAt(2), ui::RowLook{});

    movements.Load(ui::Dataset{{{"TPMOVIMENTO", ui::FieldType::Text, 1}}, {{std::string("E")}}});
    EXPECT_EQ(lookAt(0), ui::RowLook{});
}

TEST(CostComputation, FollowsTheServersRules) {
    const auto d = [](double v) { return *common::Decimal::FromDouble(v); };
    struct Case {
        const char* name;
        common::ClosingFigures row;
        common::Decimal cost, out;
    };
    const Case cases[] = {
        // 800 / 300 = 2.6666666...: the cost keeps six places, the outflow is valued from the
        // available value, not from the rounded cost.
        {"Average",
         {d(100), d(250), d(200), d(550), {}, d(100), {}, {}, {}},
         d(2.666667),
         d(266.67)},
        {"EverythingOut",
         {d(1), d(0.01), d(2), d(0.01), {}, d(3), {}, {}, {}},
         d(0.006667),
         d(0.02)},
        {"NothingAvailable", {d(0), d(0), d(0), d(0), d(1.5), d(3), {}, {}, {}}, d(1.5), d(4.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<CostStep> steps = CostSteps(c.row);
        ASSERT_EQ(steps.size(), 6u);
        EXPECT_EQ(steps[3].cost, c.cost);
        EXPECT_EQ(steps[4].value, c.out);
        EXPECT_EQ(steps[5].value, steps[2].value.value() - c.out);
    }
}

}  // namespace
