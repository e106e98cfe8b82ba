#!/usr/bin/env bash
# Installs what the build needs, builds the plug-in and px only (Release, no tests or benchmarks), and
# renders the demo patch to out/demo.wav with a picture of it in out/demo.png.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh --demo
BUILD_DIR=build scripts/build.sh px patchoria
mkdir -p out
build/px render examples/demo.pxt --midi examples/demo.mid -o out/demo.wav --tail auto --plot out/demo.png
echo "demo rendered to $(pwd)/out/demo.wav (picture: out/demo.png)"
