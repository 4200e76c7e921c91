#!/usr/bin/env bash
# Builds the wire format, the application server, the client's connection and the
# reliability suite with clang under AddressSanitizer and UBSan (build-asan/) and under
# ThreadSanitizer (build-tsan/: the server's tests with races in them), and runs those tests.
# The GUI tree is left out: it adds build time and no code that these find faults in.
# Usage: scripts/sanitize.sh [ctest options]    (BUILD_ROOT overrides where the builds go)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
builds=${BUILD_ROOT:-$root}
supp="$root/tests/sanitizers"

asan_tests=(protocol_test appserver_tests net_test reliability_bad_input reliability_starvation)
tsan_tests=(appserver_tests reliability_batch_races reliability_starvation reliability_database_lock
    reliability_waiting_calls)

# build DIR FLAGS TESTS...
build() {
  local dir=$1 flags=$2
  shift 2
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLVX_WERROR=OFF \
      -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_CXX_FLAGS="$flags -g1 -fno-omit-frame-pointer" \
      -DCMAKE_EXE_LINKER_FLAGS="$flags" \
      -DCMAKE_SHARED_LINKER_FLAGS="$flags" >/dev/null
  cmake --build "$dir" -j "${LVX_JOBS:-$(nproc)}" --target lvx-appserver "$@"
}

# run DIR TESTS... : only the tests built there
run() {
  local dir=$1
  shift
  local pattern
  pattern="^($(IFS='|'; echo "$*"))\$"
  (cd "$dir" && ctest --output-on-failure -j "${LVX_JOBS:-$(nproc)}" -R "$pattern" "${ctest_args[@]}")
}

ctest_args=("$@")
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}

build "$builds/build-asan" "-fsanitize=address,undefined -fno-sanitize-recover=undefined" \
    "${asan_tests[@]}"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0" \
UBSAN_OPTIONS="print_stacktrace=1:suppressions=$supp/ubsan.supp" \
    run "$builds/build-asan" "${asan_tests[@]}"

build "$builds/build-tsan" "-fsanitize=thread" "${tsan_tests[@]}"
TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
    run "$builds/build-tsan" "${tsan_tests[@]}"
