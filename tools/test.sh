#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test under ctest:
# first the whole suite in a release build, then the tests labelled "tsan"
# (where threads meet) under ThreadSanitizer and those labelled "asan" (the
# chain, the editor, the LV2 entry point, saved state, presets, the instance's
# lifetime, the renderer's checks) under AddressSanitizer. tests/CMakeLists.txt
# gives the labels. Every build treats warnings in our own sources as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

jobs=$(nproc)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRA_WERROR=ON
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel "$jobs" --timeout 900

# The chain's scalar forms, which processors without SSE2 run: the chain and
# its tests alone, built without the vector paths.
cmake -S . -B build-scalar -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRA_WERROR=ON -DKELDRA_SCALAR=ON \
  -DKELDRA_BUILD_PLUGIN=OFF -DKELDRA_BUILD_BENCHMARKS=OFF
cmake --build build-scalar --parallel "$jobs" --target keldra_dsp_tests
ctest --test-dir build-scalar --output-on-failure --parallel "$jobs" --timeout 900

# Sanitizer builds compile only what their tests need, and skip the benchmarks.
sanitized() {
  local name=$1 sanitizer=$2 label=$3
  local dir="build-$name"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELDRA_WERROR=ON \
    -DKELDRA_SANITIZE="$sanitizer" -DKELDRA_BUILD_BENCHMARKS=OFF
  cmake --build "$dir" --parallel "$jobs" --target keldra_dsp_tests keldra_processor_tests keldra_ui_tests \
    keldra_lv2_tests
  ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 900 -L "^$label\$"
}

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
export ASAN_OPTIONS="detect_leaks=0 halt_on_error=1"
sanitized tsan thread tsan
sanitized asan address asan
