#include "framework/module/module_abi.h"
#include "screen/Cli_Lvx47520.h"

extern "C" {

const int LvxModuleAbiVersion = lvx::module::kAbiVersion;

// The host's call to open the screen; errors pass to the host.
void IniProc() {
    CriaFechaCustMedCtbl();
}
}

namespace {

// Once per load, before the host can reach IniProc.
__attribute__((constructor)) void PackageInitialization() {
    boidCriado = false;
}

// Once per unload, before the module's static objects are destroyed.
__attribute__((destructor)) void PackageFinalization() {
    std::string().swap(stCdEmpresa);
}

}  // namespace
