#!/usr/bin/env bash
# Installs the dependencies, builds the renderer and renders the built-in demo
# programme through the plug-in, printing the loudness report.
set -euo pipefail
cd "$(dirname "$0")/.."

tools/install-deps.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --parallel "$(nproc)" --target keldra-render
build/tools/keldra-render "$@"
