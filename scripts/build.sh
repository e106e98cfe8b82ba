#!/usr/bin/env bash
# Configures and builds into build/ (Release): everything, or the targets given as arguments with the
# tests and benchmarks left out of the configuration. scripts/run-demo.sh and scripts/run-tests.sh share
# the folder and its objects: the demo builds the plug-in and px, the tests the rest.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${BUILD_DIR:-build}
type=${BUILD_TYPE:-Release}
if [ $# -gt 0 ]; then extras=(-DPX_TESTS=OFF -DPX_BENCH=OFF); else extras=(-DPX_TESTS=ON -DPX_BENCH=ON); fi
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE="$type" -DPX_WERROR="${PX_WERROR:-ON}" "${extras[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j"${JOBS:-2}" --target "$@"
else
  cmake --build "$dir" -j"${JOBS:-2}"
fi
