#!/usr/bin/env bash
# Installs what is missing, builds everything (the tests and benchmarks too) with warnings as errors, and
# runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
PX_WERROR=ON BUILD_DIR=build scripts/build.sh
(cd build && ctest -j2 --output-on-failure --timeout 600)
scripts/sanitize.sh  # the suite again under the sanitizers, in builds of their own
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh; fi
