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
        const std::string file = (m_dir.Path() / "company.db").string();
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
    std::unique_ptr<ServerUnderTest> m_server;
};

TEST_F(Movements, ExplainEveryRowOfTheMonthAsTheServerClosedIt) {
    ASSERT_TRUE(Screen().dbgPadrao().HasRowAction());
    EXPECT_EQ(Screen().dbgPadrao().RowActionCaption(), "Movimentos do produto");
    // October: computed from the movements; August: the frozen figures of the posted batch.
    for (const char* date : {"15/10/2026", "10/08/2026"}) {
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
