#pragma once

#include <functional>
#include <string>
#include <vector>

#include "framework/base/tfrmpadraogrid.h"
#include "framework/module/module_abi.h"
#include "framework/net/transport.h"

class TADOIBQuery;
class TBtnPesquisa;
class TDateEditPlus;
class TNetConnection;

namespace ui {
class Table;
class DataSource;
}  // namespace ui

// The closing screen: closes the accounting average cost of a branch for a month. Its layout
// is the form definition Cli_Lvx47520.json, built into the module.
class TfrmFechaCustMedCtbl final : public TfrmPadraoGrid {
public:
    // Its connection opens through `transport`.
    explicit TfrmFechaCustMedCtbl(const net::TransportFactory& transport);
    ~TfrmFechaCustMedCtbl() override;

    void FormCreate(ui::Component& sender) override;
    void FormClose(ui::Component& sender, ui::CloseAction& action) override;
    void sbtVerificarClick(ui::Component& sender) override;
    void netFechaCustMedCtblBeforeConnect(ui::Component& sender);

    void edtCdFilialChange(ui::Component& sender);
    void edtCdFilialExit(ui::Component& sender);
    void Vd_Filial(bool boFieldExit);
    void btpPesqFilialBeforePesq(ui::Component& sender, bool& flag);
    void btpPesqFilialAfterPesq(ui::Component& sender);
    void depDataExit(ui::Component& sender);
    void panFilialEnter(ui::Component& sender);
    void panFilialExit(ui::Component& sender);

    void GetFechamentos();
    void cdsFechaCustMedCtblSTATUSGetText(ui::Field& sender, std::string& text, bool displayText);
    void dtsFechaCustMedCtblStateChange(ui::Component& sender);

    void Vd_Lote(bool boFieldExit);
    void edtLoteExit(ui::Component& sender);
    void sbtGeraLoteClick(ui::Component& sender);
    void sbtDesfazerClick(ui::Component& sender);

    // Enter or a double-click on a row: the product's movements of the month and how its
    // cost came about, in a window of their own. Offered only by a server that has them.
    void ShowMovements();
    ui::Form* frmMovimentos() const { return m_frmMovimentos; }

    ui::Panel& panFilial() const { return *m_panFilial; }
    ui::Edit& edtCdFilial() const { return *m_edtCdFilial; }
    ui::Edit& edtNmFilial() const { return *m_edtNmFilial; }
    TBtnPesquisa& btpPesqFilial() const { return *m_btpPesqFilial; }
    TDateEditPlus& depData() const { return *m_depData; }
    ui::Panel& panLote() const { return *m_panLote; }
    ui::Label& lblLote() const { return *m_lblLote; }
    ui::Edit& edtLote() const { return *m_edtLote; }
    ui::SpeedButton& sbtGeraLote() const { return *m_sbtGeraLote; }
    ui::SpeedButton& sbtDesfazer() const { return *m_sbtDesfazer; }
    ui::Table& cdsFechaCustMedCtbl() const { return *m_cdsFechaCustMedCtbl; }
    ui::DataSource& dtsFechaCustMedCtbl() const { return *m_dtsFechaCustMedCtbl; }
    ui::Table& cdsVdLote() const { return *m_cdsVdLote; }
    TADOIBQuery& qryFilial() const { return *m_qryFilial; }
    TNetConnection& netFechaCustMedCtbl() const { return *m_netFechaCustMedCtbl; }

protected:
    std::string HelpText() const override;
    std::vector<std::string> ReportHeading() const override;

private:
    void RegisterHandlers();
    // Empties the closing list and locks the batch generation.
    void DiscardClosing();
    const std::string& Msg(const std::string& key) const;
    // The status line's tooltip names the month's batch code and, from a server that sends it,
    // how far the month's movements are from its frozen figures.
    void ShowMonthBatch();
    // A row whose closing quantity is negative shows in the error colour, saying why.
    ui::RowLook ClosingRowLook() const;
    // The grid's row action follows the methods the server object offers.
    void OfferMovements();
    // Runs a generation or cancellation; one that got no answer reloads the closing and says
    // the batch may or may not have been written.
    void ReloadIfUnanswered(const std::function<void()>& batchCall);

    ui::Panel* m_panFilial = nullptr;
    ui::Edit* m_edtCdFilial = nullptr;
    ui::Edit* m_edtNmFilial = nullptr;
    TBtnPesquisa* m_btpPesqFilial = nullptr;
    TDateEditPlus* m_depData = nullptr;
    ui::Panel* m_panLote = nullptr;
    ui::Label* m_lblLote = nullptr;
    ui::Edit* m_edtLote = nullptr;
    ui::SpeedButton* m_sbtGeraLote = nullptr;
    ui::SpeedButton* m_sbtDesfazer = nullptr;
    ui::Table* m_cdsFechaCustMedCtbl = nullptr;
    ui::DataSource* m_dtsFechaCustMedCtbl = nullptr;
    ui::Table* m_cdsVdLote = nullptr;
    TADOIBQuery* m_qryFilial = nullptr;
    TNetConnection* m_netFechaCustMedCtbl = nullptr;
    ui::Form* m_frmMovimentos = nullptr;
    int m_movementsGone = 0;
    // The branch code as it stood when the search list opened.
    std::string m_cdFilialBeforePick;
};

// Module-wide variables, exported by the package under their own names.
extern "C" {
// The one screen instance; the application owns it. Null while there is none.
LVX_MODULE_EXPORT extern TfrmFechaCustMedCtbl* frmFechaCustMedCtbl;
// True while the screen exists: set on creation, cleared by the module's initialization and
// when the screen is freed.
LVX_MODULE_EXPORT extern bool boidCriado;
// CDEMPRESA of the branch last checked or picked (two characters); released at unload. The
// batch calls pass it by reference and keep what the server leaves in it.
LVX_MODULE_EXPORT extern std::string stCdEmpresa;
}

// Creates the screen on first use and shows it in normal window state, as the active MDI
// child. Errors pass on, with the screen cursor back at the default. The connection of a new
// screen reaches the server over HTTP, or through `transport` (a test's server in memory).
void CriaFechaCustMedCtbl();
void CriaFechaCustMedCtbl(const net::TransportFactory& transport);
