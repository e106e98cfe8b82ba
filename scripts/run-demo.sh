#!/usr/bin/env bash
# Installs what is missing, builds everything, and renders the demo patch to out/demo.wav.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
BUILD_DIR=build scripts/build.sh
mkdir -p out
build/px render examples/demo.pxt --midi examples/demo.mid -o out/demo.wav
echo "demo rendered to $(pwd)/out/demo.wav"
