#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/, makes seed corpora with the patch builder and
# the file writers, and fuzzes every target for about PX_FUZZ_SECONDS (60) together: the patch-stream
# reader takes a quarter, the others share the rest. Fails on any crash, leak or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TOTAL=${PX_FUZZ_SECONDS:-60}
# target, corpus, what: the patch stream first.
targets=(
  "fuzz_patch_stream fuzz-corpus patch-stream reader"
  "fuzz_state_chunk fuzz-chunk-corpus state-chunk reader"
  "fuzz_soundfont fuzz-sf2-corpus SoundFont reader"
  "fuzz_wav fuzz-wav-corpus WAV reader"
  "fuzz_midi fuzz-midi-corpus MIDI file reader"
  "fuzz_curve_text fuzz-curve-corpus formula and polyline texts"
  "fuzz_sequencer_records fuzz-sequencer-corpus sequencer records"
  "fuzz_display_text fuzz-display-corpus curve texts per patch memory and monitor lines"
)
share=$(( SECONDS_TOTAL * 3 / 4 / (${#targets[@]} - 1) ))
[ "$share" -gt 0 ] || share=1
first=$(( SECONDS_TOTAL - share * (${#targets[@]} - 1) ))
[ "$first" -gt 0 ] || first=1

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_FUZZ=ON -DPX_TESTS=OFF \
  -DPX_BENCH=OFF >/dev/null
names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build build-fuzz -j2 --target "${names[@]}" fuzz_make_seeds fuzz_make_chunk_seeds fuzz_make_format_seeds \
  fuzz_make_sequencer_seeds
rm -rf build-fuzz/fuzz-artifacts
mkdir -p build-fuzz/fuzz-artifacts
for t in "${targets[@]}"; do
  read -r _ corpus _ <<<"$t"
  rm -rf "build-fuzz/$corpus"
  mkdir -p "build-fuzz/$corpus"
done
build-fuzz/tests/fuzz/fuzz_make_seeds build-fuzz/fuzz-corpus
build-fuzz/tests/fuzz/fuzz_make_chunk_seeds build-fuzz/fuzz-chunk-corpus
build-fuzz/tests/fuzz/fuzz_make_format_seeds build-fuzz/fuzz-sf2-corpus build-fuzz/fuzz-wav-corpus \
  build-fuzz/fuzz-midi-corpus
cp tests/fuzz/curve_seeds/* build-fuzz/fuzz-curve-corpus/
build-fuzz/tests/fuzz/fuzz_make_sequencer_seeds build-fuzz/fuzz-sequencer-corpus
cp tests/fuzz/curve_seeds/* build-fuzz/fuzz-display-corpus/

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
seconds=$first
for t in "${targets[@]}"; do
  read -r target corpus what <<<"$t"
  run "$target" "build-fuzz/$corpus" "$seconds" "$what"
  seconds=$share
done
echo "fuzz: clean"
