#pragma once

// The contract between the host and a screen module (a shared library loaded at run time).
// The host looks the symbols up by these names, so they have C linkage. It reads the ABI
// version first and calls nothing in a module whose version differs from its own.

// Modules are built with hidden visibility; only what carries this mark is exported.
#define LVX_MODULE_EXPORT __attribute__((visibility("default")))

namespace lvx::module {

// Raised whenever the layout of what host and module share changes: the entry's signature,
// the control model the module's forms are built on, or the framework libraries' interfaces.
inline constexpr int kAbiVersion = 1;

// `extern "C" const int`: the module's ABI version.
inline constexpr char kAbiVersionSymbol[] = "LvxModuleAbiVersion";
// `extern "C" void IniProc()`: opens the module's screen.
inline constexpr char kEntrySymbol[] = "IniProc";

using EntryFunction = void();

}  // namespace lvx::module

// What each module defines.
extern "C" {
LVX_MODULE_EXPORT extern const int LvxModuleAbiVersion;
LVX_MODULE_EXPORT void IniProc();
}
