#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/base/tfrmpadraogrid.h"
#include "tests/support/recording_platform.h"
#include "ui/application.h"
#include "ui/dispatcher.h"

namespace {

// A derived screen as the form code writes one: base first on create and verify, base
// last on close.
class TfrmDerived final : public TfrmPadraoGrid {
public:
    explicit TfrmDerived(std::vector<std::string>& log)
        : TfrmPadraoGrid("frmDerived"), m_log(log) {}

    void FormCreate(ui::Component& sender) override {
        TfrmPadraoGrid::FormCreate(sender);
        m_log.push_back("derived create");
    }
    void FormClose(ui::Component& sender, ui::CloseAction& action) override {
        m_log.push_back("derived close");
        TfrmPadraoGrid::FormClose(sender, action);
    }
    void sbtVerificarClick(ui::Component& sender) override {
        TfrmPadraoGrid::sbtVerificarClick(sender);
        m_log.push_back("derived verify");
    }
    bool Disponivel() const override { return available; }

    bool available = true;

private:
    std::vector<std::string>& m_log;
};

TEST(TfrmPadraoGrid, BuildsItsNamedParts) {
    TfrmPadraoGrid form("frmPadrao");
    EXPECT_EQ(form.Style(), ui::FormStyle::MdiChild);

    auto& menu = form.Get<ui::Panel>("panMenu");
    EXPECT_EQ(menu.GetAlign(), ui::Align::Top);
    EXPECT_EQ(menu.Geometry().height, 28);
    struct Button {
        const char* name;
        int left;
        const char* glyph;
    };
    for (const Button& b : {Button{"sbtImprimir", 238, ":/glyphs/print.svg"},
                            Button{"sbtAjuda", 274, ":/glyphs/help.svg"},
                            Button{"sbtFechar", 310, ":/glyphs/close.svg"},
                            Button{"sbtVerificar", 346, ":/glyphs/verify.svg"},
                            Button{"sbtExportar", 382, ":/glyphs/export.svg"}}) {
        SCOPED_TRACE(b.name);
        auto& button = form.Get<ui::SpeedButton>(b.name);
        EXPECT_EQ(button.Parent(), &menu);
        EXPECT_EQ(button.Geometry(), (ui::Rect{b.left, 4, 21, 21}));
        EXPECT_TRUE(button.Flat());
        EXPECT_EQ(button.Glyph(), b.glyph);
    }
    EXPECT_EQ(form.sbtVerificar().Shortcut(), "F5");
    EXPECT_EQ(form.sbtImprimir().Shortcut(), "Ctrl+P");
    EXPECT_EQ(form.sbtExportar().Shortcut(), "Ctrl+Shift+E");
    EXPECT_FALSE(form.sbtImprimir().Enabled());
    // What can be printed can be exported; the grid's menu offers both.
    EXPECT_FALSE(form.sbtExportar().Enabled());
    form.sbtImprimir().SetEnabled(true);
    EXPECT_TRUE(form.sbtExportar().Enabled());
    const auto& offered = form.dbgPadrao().MenuButtons();
    ASSERT_EQ(offered.size(), 2u);
    EXPECT_EQ(offered[0].button, &form.sbtImprimir());
    EXPECT_EQ(offered[1].button, &form.sbtExportar());
    EXPECT_EQ(offered[1].caption, "Exportar planilha...");
    EXPECT_EQ(form.Get<ui::Label>("lblCodTela").Parent(), &menu);
    EXPECT_EQ(form.Get<ui::DataGrid>("dbgPadrao").Parent(), &form.Get<ui::Panel>("pgcPadrao"));
    auto& navigator = form.Get<ui::Panel>("panNavigator");
    EXPECT_EQ(form.Get<ui::DataText>("dbtNome").Parent(), &navigator);
    EXPECT_EQ(form.Get<ui::Navigator>("dbnPadrao").Parent(), &navigator);
    EXPECT_EQ(&form.StatusText(), &form.dbtNome());
    EXPECT_EQ(&form.FirstGatedControl(), &form.sbtVerificar());
    EXPECT_EQ(&form.SecondGatedControl(), &form.sbtImprimir());
    EXPECT_EQ(form.Get<TMessages>("msgPadrao").Msg("Excl"), "Confirma exclusão?");
}

TEST(TfrmPadraoGrid, NamedHandlersReachTheDerivedOverridesInTheirOrder) {
    std::vector<std::string> log;
    TfrmDerived form(log);
    for (const char* name : {"FormCreate", "FormClose", "sbtVerificarClick"}) {
        ASSERT_NE(form.FindHandler(name), nullptr) << name;
    }
    std::get<ui::NotifyHandler> (*form.FindHandler("FormCreate"))(form);
    ui::CloseAction action = ui::CloseAction::Hide;
    std::get<ui::CloseHandler> (*form.FindHandler("FormClose"))(form, action);
    form.sbtVerificar().Click();
    EXPECT_EQ(log, (std::vector<std::string>{"derived create", "derived close", "derived verify"}));
    EXPECT_EQ(action, ui::CloseAction::Free);
}

TEST(TfrmPadraoGrid, CreationGatesTheVerifyButtonByAvailability) {
    std::vector<std::string> log;
    TfrmDerived form(log);
    form.available = false;
    form.OnCreate.Fire(form);
    EXPECT_FALSE(form.FirstGatedControl().Enabled());
    form.available = true;
    form.OnCreate.Fire(form);
    EXPECT_TRUE(form.FirstGatedControl().Enabled());
    EXPECT_FALSE(form.SecondGatedControl().Enabled());
}

TEST(TfrmPadraoGrid, CloseButtonFreesTheScreen) {
    lvx::test::RecordingPlatform platform;
    std::vector<std::string> log;
    auto& app = ui::Application::Instance();
    ui::Form& form = app.CreateForm([&] { return std::make_unique<TfrmDerived>(log); });
    form.Show();
    ASSERT_TRUE(app.Owns(&form));
    ui::Dispatcher::Run([&] { static_cast<TfrmDerived&>(form).sbtFechar().Click(); });
    EXPECT_FALSE(app.Owns(&form));
    EXPECT_EQ(log, (std::vector<std::string>{"derived create", "derived close"}));
}

TEST(TfrmPadraoGrid, HelpButtonNamesTheScreen) {
    lvx::test::RecordingPlatform platform;
    TfrmPadraoGrid form("frmPadrao");
    form.SetCaption("Fechamento de Custo Médio Contábil");
    form.lblCodTela().SetCaption("Lvx47520");
    form.sbtAjuda().Click();
    ASSERT_EQ(platform.messages.size(), 1u);
    EXPECT_EQ(platform.messages[0].rfind("Fechamento de Custo Médio Contábil (Lvx47520)", 0), 0u)
        << platform.messages[0];
}

}  // namespace
