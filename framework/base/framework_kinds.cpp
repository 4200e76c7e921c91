#include "framework/base/framework_kinds.h"

#include "framework/components/kinds.h"
#include "framework/db/kinds.h"
#include "framework/net/kinds.h"
#include "framework/services/kinds.h"

namespace lvx {

void RegisterFrameworkKinds() {
    static const bool registered = [] {
        RegisterServicesKinds();
        RegisterDbKinds();
        RegisterComponentsKinds();
        RegisterNetKinds();
        return true;
    }();
    static_cast<void>(registered);
}

}  // namespace lvx
