#pragma once

#include <string>
#include <vector>

#include "framework/net/transport.h"
#include "framework/services/messages.h"
#include "ui/control.h"
#include "ui/form.h"

// The base screen of list screens: an MDI child with a tool panel (print, help, close and
// verify buttons, the screen code at the right), a page holding the grid, and a bottom panel
// with the status text and the navigator. Its handlers are registered by name, so a derived
// screen's definition binds them; a derived screen overrides them and runs the base first
// (FormCreate, sbtVerificarClick) or last (FormClose).
class TfrmPadraoGrid : public ui::Form {
public:
    explicit TfrmPadraoGrid(std::string name);

    virtual void FormCreate(ui::Component& sender);
    // The screen is freed on close.
    virtual void FormClose(ui::Component& sender, ui::CloseAction& action);
    // Where a derived screen's reload starts; the base shows nothing.
    virtual void sbtVerificarClick(ui::Component& sender);

    // Whether the screen can work at all. The base always can; a screen that depends on a
    // connection answers whether it is open. It gates the two controls below.
    virtual bool Disponivel() const;
    // Gated by Disponivel: the verify button.
    ui::SpeedButton& FirstGatedControl() const { return *m_sbtVerificar; }
    // Gated by Disponivel and by there being rows to print: the print button, which the export
    // button follows.
    ui::SpeedButton& SecondGatedControl() const { return *m_sbtImprimir; }
    // The control that shows the current row's status (dbtNome).
    ui::DataText& StatusText() const { return *m_dbtNome; }

    ui::Label& lblCodTela() const { return *m_lblCodTela; }
    ui::Panel& panMenu() const { return *m_panMenu; }
    ui::SpeedButton& sbtImprimir() const { return *m_sbtImprimir; }
    ui::SpeedButton& sbtAjuda() const { return *m_sbtAjuda; }
    ui::SpeedButton& sbtFechar() const { return *m_sbtFechar; }
    ui::SpeedButton& sbtVerificar() const { return *m_sbtVerificar; }
    ui::SpeedButton& sbtExportar() const { return *m_sbtExportar; }
    ui::Panel& pgcPadrao() const { return *m_pgcPadrao; }
    ui::DataGrid& dbgPadrao() const { return *m_dbgPadrao; }
    ui::Panel& panNavigator() const { return *m_panNavigator; }
    ui::DataText& dbtNome() const { return *m_dbtNome; }
    ui::Navigator& dbnPadrao() const { return *m_dbnPadrao; }
    TMessages& msgPadrao() const { return *m_msgPadrao; }

    // The print button: a preview of the grid as a report, with the screen's caption and code
    // as title and ReportHeading under it.
    void Imprimir();
    // The export button: the grid as a spreadsheet with the report's title and heading, saved
    // where the user says.
    void ExportarPlanilha();

protected:
    // Builds a derived screen's definition onto the base screen, with the framework's kinds;
    // its connections open through `transport`.
    void LoadDefinition(const std::string& jsonText, const net::TransportFactory& transport);
    // The text of the help button: the screen's caption and code and what the tool buttons do.
    virtual std::string HelpText() const;
    // The lines of the printed report between its title and the rows; the base has none.
    virtual std::vector<std::string> ReportHeading() const;
    // The caption followed by the screen code in parentheses, when there is one.
    std::string TitleWithCode() const;

private:
    ui::Label* m_lblCodTela = nullptr;
    ui::Panel* m_panMenu = nullptr;
    ui::SpeedButton* m_sbtImprimir = nullptr;
    ui::SpeedButton* m_sbtAjuda = nullptr;
    ui::SpeedButton* m_sbtFechar = nullptr;
    ui::SpeedButton* m_sbtVerificar = nullptr;
    ui::SpeedButton* m_sbtExportar = nullptr;
    ui::Panel* m_pgcPadrao = nullptr;
    ui::DataGrid* m_dbgPadrao = nullptr;
    ui::Panel* m_panNavigator = nullptr;
    ui::DataText* m_dbtNome = nullptr;
    ui::Navigator* m_dbnPadrao = nullptr;
    TMessages* m_msgPadrao = nullptr;
};
