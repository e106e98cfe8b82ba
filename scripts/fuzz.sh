#!/usr/bin/env bash
# Builds the patch-stream fuzz target with clang in build-fuzz/, makes a seed corpus with the patch
# builder, and fuzzes for about 60 seconds. Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TOTAL=${PX_FUZZ_SECONDS:-60}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_FUZZ=ON -DPX_TESTS=OFF \
  -DPX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzz_patch_stream fuzz_make_seeds
corpus=build-fuzz/fuzz-corpus
rm -rf "$corpus" build-fuzz/fuzz-artifacts
mkdir -p "$corpus" build-fuzz/fuzz-artifacts
build-fuzz/tests/fuzz/fuzz_make_seeds "$corpus"
build-fuzz/tests/fuzz/fuzz_patch_stream -max_total_time="$SECONDS_TOTAL" -max_len=65536 -rss_limit_mb=2048 \
  -timeout=10 -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-artifacts/ "$corpus" 2>&1 | tail -n 25
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  echo "fuzz: the patch-stream reader failed (artifacts in build-fuzz/fuzz-artifacts)" >&2
  exit "$status"
fi
echo "fuzz: clean"
