#pragma once

#include "framework/net/transport.h"
#include "ui/kinds.h"

namespace lvx {

// The kinds that a screen's definition may name: the control model's own and the framework's
// (TMessages, TADOIBQuery, TBtnPesquisa, TDateEditPlus, TNetConnection). TfrmPadraoGrid loads
// its screens' definitions with it. The connections it makes open through `transport`.
ui::Kinds FrameworkKinds(const net::TransportFactory& transport);

}  // namespace lvx
