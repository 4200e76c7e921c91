#pragma once

namespace lvx {

// Registers TBtnPesquisa and TDateEditPlus with the form-definition loader.
// lvx::RegisterFrameworkKinds (framework/base/framework_kinds.h) registers every framework
// kind at once.
void RegisterComponentsKinds();

}  // namespace lvx
