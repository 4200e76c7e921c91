#include "screen/Cli_Lvx47520.h"

#include <memory>

#include "ui/application.h"

TfrmFechaCustMedCtbl* frmFechaCustMedCtbl = nullptr;
bool boidCriado = false;
std::string stCdEmpresa;

TfrmFechaCustMedCtbl::TfrmFechaCustMedCtbl() : TfrmPadraoGrid("frmFechaCustMedCtbl") {
    SetStyle(ui::FormStyle::MdiChild);
    SetCaption("Fechamento de Custo Médio Contábil");
    SetGeometry({191, 107, 784, 492});
}

TfrmFechaCustMedCtbl::~TfrmFechaCustMedCtbl() = default;

namespace {

// Puts the screen cursor back to the default however the creation ends.
class CursorRestorer final {
public:
    ~CursorRestorer() { ui::Application::Instance().SetCursor(ui::crDefault); }
};

}  // namespace

void CriaFechaCustMedCtbl() {
    ui::Application& app = ui::Application::Instance();
    app.SetCursor(ui::crHourGlass);
    const CursorRestorer restorer;
    if (!boidCriado) {
        frmFechaCustMedCtbl = &static_cast<TfrmFechaCustMedCtbl&>(
            app.CreateForm([] { return std::make_unique<TfrmFechaCustMedCtbl>(); }));
        boidCriado = true;
        // The base screen's close action frees the screen; the next call must then create a
        // new one instead of showing the freed one.
        frmFechaCustMedCtbl->Destroying.Connect([] {
            frmFechaCustMedCtbl = nullptr;
            boidCriado = false;
        });
    }
    frmFechaCustMedCtbl->Show();
    frmFechaCustMedCtbl->SetWindowState(ui::WindowState::Normal);
}
