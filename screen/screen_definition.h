#pragma once

namespace lvx::screen {

// The closing screen's form definition (Cli_Lvx47520.json), built into the module.
extern const char* const kDefinition;

}  // namespace lvx::screen
