#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/, makes seed corpora with the patch builder,
# and fuzzes the patch-stream reader and the state-chunk reader for about 60 seconds together (two
# thirds and one third of PX_FUZZ_SECONDS, less the formula and polyline texts' tenth). Fails on any
# crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TOTAL=${PX_FUZZ_SECONDS:-60}
# The formula and polyline texts take a tenth; the readers share the rest.
CURVE_SECONDS=$((SECONDS_TOTAL / 10))
SECONDS_TOTAL=$((SECONDS_TOTAL - CURVE_SECONDS))
CHUNK_SECONDS=$((SECONDS_TOTAL / 3))
STREAM_SECONDS=$((SECONDS_TOTAL - CHUNK_SECONDS))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_FUZZ=ON -DPX_TESTS=OFF \
  -DPX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzz_patch_stream fuzz_make_seeds fuzz_state_chunk fuzz_make_chunk_seeds
rm -rf build-fuzz/fuzz-corpus build-fuzz/fuzz-chunk-corpus build-fuzz/fuzz-artifacts
mkdir -p build-fuzz/fuzz-corpus build-fuzz/fuzz-chunk-corpus build-fuzz/fuzz-artifacts
build-fuzz/tests/fuzz/fuzz_make_seeds build-fuzz/fuzz-corpus
build-fuzz/tests/fuzz/fuzz_make_chunk_seeds build-fuzz/fuzz-chunk-corpus
# Formula and polyline texts: seeds from the sources.
cmake --build build-fuzz -j2 --target fuzz_curve_text
rm -rf build-fuzz/fuzz-curve-corpus && cp -r tests/fuzz/curve_seeds build-fuzz/fuzz-curve-corpus

# run TARGET CORPUS SECONDS WHAT
run() {
  set +e
  "build-fuzz/tests/fuzz/$1" -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-artifacts/ "$2" 2>&1 | tail -n 25
  local status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    echo "fuzz: the $4 failed (artifacts in build-fuzz/fuzz-artifacts)" >&2
    exit "$status"
  fi
}
run fuzz_patch_stream build-fuzz/fuzz-corpus "$STREAM_SECONDS" "patch-stream reader"
run fuzz_state_chunk build-fuzz/fuzz-chunk-corpus "$CHUNK_SECONDS" "state-chunk reader"
run fuzz_curve_text build-fuzz/fuzz-curve-corpus "$((CURVE_SECONDS > 0 ? CURVE_SECONDS : 1))" "formula and polyline texts"
echo "fuzz: clean"
