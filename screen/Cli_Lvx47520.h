#pragma once

#include <string>

#include "framework/base/tfrmpadraogrid.h"
#include "framework/module/module_abi.h"

// The closing screen: closes the accounting average cost of a branch for a month.
class TfrmFechaCustMedCtbl final : public TfrmPadraoGrid {
public:
    TfrmFechaCustMedCtbl();
    ~TfrmFechaCustMedCtbl() override;
};

// Module-wide variables, exported by the package under their own names.
extern "C" {
// The one screen instance; the application owns it. Null while there is none.
LVX_MODULE_EXPORT extern TfrmFechaCustMedCtbl* frmFechaCustMedCtbl;
// True while the screen exists: set on creation, cleared by the module's initialization and
// when the screen is freed.
LVX_MODULE_EXPORT extern bool boidCriado;
// CDEMPRESA of the branch last checked or picked (two characters); released at unload.
LVX_MODULE_EXPORT extern std::string stCdEmpresa;
}

// Creates the screen on first use and shows it in normal window state, as the active MDI
// child. Errors pass on, with the screen cursor back at the default.
void CriaFechaCustMedCtbl();
