#pragma once

#include "ui/kinds.h"

namespace lvx {

// The kinds that a screen's definition may name: the control model's own and the framework's
// (TMessages, TADOIBQuery, TBtnPesquisa, TDateEditPlus, TNetConnection). TfrmPadraoGrid loads
// its screens' definitions with it.
ui::Kinds FrameworkKinds();

}  // namespace lvx
