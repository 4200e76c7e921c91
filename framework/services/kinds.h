#pragma once

namespace lvx {

// Registers TMessages with the form-definition loader. lvx::RegisterFrameworkKinds
// (framework/base/framework_kinds.h) registers every framework kind at once.
void RegisterServicesKinds();

}  // namespace lvx
