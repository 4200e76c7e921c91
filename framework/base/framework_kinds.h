#pragma once

namespace lvx {

// Makes the framework's component kinds (TMessages, TADOIBQuery, TBtnPesquisa,
// TDateEditPlus, TNetConnection) usable in form definitions. Every TfrmPadraoGrid calls it when it is built;
// other forms call it before loading a definition. Calling it again changes nothing.
void RegisterFrameworkKinds();

}  // namespace lvx
