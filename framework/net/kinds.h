#pragma once

namespace lvx {

// Registers TNetConnection with the form-definition loader (properties serverName and
// throwException, event BeforeConnect).
void RegisterNetKinds();

}  // namespace lvx
