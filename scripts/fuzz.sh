#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/, makes seed corpora with the patch builder and
# the file writers, and fuzzes the patch-stream reader, the state-chunk reader and the SoundFont, WAV and
# MIDI file readers for about 60 seconds together (a third of PX_FUZZ_SECONDS for the patch stream, a
# sixth for each other reader). Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TOTAL=${PX_FUZZ_SECONDS:-60}
SIXTH=$((SECONDS_TOTAL / 6))
STREAM_SECONDS=$((SECONDS_TOTAL - 4 * SIXTH))
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_FUZZ=ON -DPX_TESTS=OFF \
  -DPX_BENCH=OFF >/dev/null
cmake --build build-fuzz -j2 --target fuzz_patch_stream fuzz_make_seeds fuzz_state_chunk fuzz_make_chunk_seeds \
  fuzz_soundfont fuzz_wav fuzz_midi fuzz_make_format_seeds
corpora="fuzz-corpus fuzz-chunk-corpus fuzz-sf2-corpus fuzz-wav-corpus fuzz-midi-corpus"
rm -rf build-fuzz/fuzz-artifacts
for c in $corpora; do rm -rf "build-fuzz/$c"; mkdir -p "build-fuzz/$c"; done
mkdir -p build-fuzz/fuzz-artifacts
build-fuzz/tests/fuzz/fuzz_make_seeds build-fuzz/fuzz-corpus
build-fuzz/tests/fuzz/fuzz_make_chunk_seeds build-fuzz/fuzz-chunk-corpus
build-fuzz/tests/fuzz/fuzz_make_format_seeds build-fuzz/fuzz-sf2-corpus build-fuzz/fuzz-wav-corpus \
  build-fuzz/fuzz-midi-corpus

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
run fuzz_state_chunk build-fuzz/fuzz-chunk-corpus "$SIXTH" "state-chunk reader"
run fuzz_soundfont build-fuzz/fuzz-sf2-corpus "$SIXTH" "SoundFont reader"
run fuzz_wav build-fuzz/fuzz-wav-corpus "$SIXTH" "WAV reader"
run fuzz_midi build-fuzz/fuzz-midi-corpus "$SIXTH" "MIDI file reader"
echo "fuzz: clean"
