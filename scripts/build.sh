#!/usr/bin/env bash
# Configures and builds the project into build/ (BUILD_DIR overrides). LVX_WERROR=ON makes
# warnings errors, as CI does.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
cmake -S "$root" -B "$build" -G Ninja -DLVX_WERROR="${LVX_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$(nproc)"
