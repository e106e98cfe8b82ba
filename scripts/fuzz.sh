#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and fuzzes every reader of outside bytes from its
# seed corpus in tests/fuzz/corpus/, for about PX_FUZZ_SECONDS together: the patch-stream reader takes a
# quarter, the others share the rest. Fails on any crash, leak, hang or sanitizer report, and prints the
# executions of each target.
#   scripts/fuzz.sh           CI: PX_FUZZ_SECONDS defaults to 120.
#   scripts/fuzz.sh --long    PX_FUZZ_SECONDS defaults to 3600; what is found that reaches new code is
#                             merged into the corpora in tests/fuzz/corpus/ (commit them), and the graph
#                             fuzzing and module robustness tests run longer in the ASan build.
#   scripts/fuzz.sh --seeds   writes the seed files our own writers make into the corpora again.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
source tests/sanitizers/options.sh
mode=${1:-ci}
case "$mode" in
  ci) SECONDS_TOTAL=${PX_FUZZ_SECONDS:-120} ;;
  --long) SECONDS_TOTAL=${PX_FUZZ_SECONDS:-3600} ;;
  --seeds) SECONDS_TOTAL=0 ;;
  *) echo "usage: scripts/fuzz.sh [--long | --seeds]" >&2; exit 2 ;;
esac
corpora=tests/fuzz/corpus
# target, corpus (a folder of tests/fuzz/corpus/), what: the patch stream first.
targets=(
  "fuzz_patch_stream patch-stream patch-stream reader"
  "fuzz_state_chunk state-chunk state-chunk reader"
  "fuzz_soundfont soundfont SoundFont reader"
  "fuzz_wav wav WAV reader"
  "fuzz_midi midi MIDI file reader"
  "fuzz_curve_text curve-text formula and polyline texts"
  "fuzz_bmp bmp BMP reader of the skins"
  "fuzz_skin_text skin-text skin description and settings texts"
  "fuzz_vst_preset vst-preset VST bank and program files"
  "fuzz_patch_text patch-text readable patch text of px"
  "fuzz_sequencer_records sequencer-records sequencer records"
  "fuzz_display_text display-text curve texts per patch memory and monitor lines"
)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_FUZZ=ON -DPX_TESTS=OFF \
  -DPX_BENCH=OFF >/dev/null

if [ "$mode" = --seeds ]; then
  makers=(fuzz_make_seeds fuzz_make_chunk_seeds fuzz_make_format_seeds fuzz_make_reader_seeds
    fuzz_make_sequencer_seeds)
  cmake --build build-fuzz -j2 --target "${makers[@]}"
  for c in patch-stream state-chunk soundfont wav midi bmp vst-preset sequencer-records display-text; do
    mkdir -p "$corpora/$c"
  done
  build-fuzz/tests/fuzz/fuzz_make_seeds "$corpora/patch-stream"
  build-fuzz/tests/fuzz/fuzz_make_chunk_seeds "$corpora/state-chunk"
  build-fuzz/tests/fuzz/fuzz_make_format_seeds "$corpora/soundfont" "$corpora/wav" "$corpora/midi"
  build-fuzz/tests/fuzz/fuzz_make_reader_seeds "$corpora/bmp" "$corpora/vst-preset"
  build-fuzz/tests/fuzz/fuzz_make_sequencer_seeds "$corpora/sequencer-records"
  # The curve editors of the displays take the same texts as the curve modules.
  cp "$corpora"/curve-text/*.txt "$corpora/display-text/"
  exit 0
fi

names=()
for t in "${targets[@]}"; do names+=("${t%% *}"); done
cmake --build build-fuzz -j2 --target "${names[@]}"
share=$(( SECONDS_TOTAL * 3 / 4 / (${#targets[@]} - 1) ))
[ "$share" -gt 0 ] || share=1
first=$(( SECONDS_TOTAL - share * (${#targets[@]} - 1) ))
[ "$first" -gt 0 ] || first=1
rm -rf build-fuzz/fuzz-artifacts build-fuzz/corpus
mkdir -p build-fuzz/fuzz-artifacts build-fuzz/corpus

# run TARGET CORPUS SECONDS WHAT: fuzzes from a working copy of the seed corpus.
summary=()
run() {
  local work=build-fuzz/corpus/$2 log=build-fuzz/fuzz-artifacts/$1.log
  mkdir -p "$work"
  if [ -d "$corpora/$2" ]; then cp -r "$corpora/$2/." "$work/"; fi
  set +e
  "build-fuzz/tests/fuzz/$1" -max_total_time="$3" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -print_final_stats=1 -artifact_prefix=build-fuzz/fuzz-artifacts/ "$work" >"$log" 2>&1
  local status=$?
  set -e
  tail -n 12 "$log"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: the $4 failed (log and artifacts in build-fuzz/fuzz-artifacts)" >&2
    exit "$status"
  fi
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  summary+=("$(printf '%-22s %10s executions in %4s s, corpus %5s files' "$1" "${runs:-?}" "$3" \
    "$(find "$work" -type f | wc -l)")")
  if [ "$mode" = --long ]; then
    # Only inputs that reach code the checked-in corpus does not are added to it.
    mkdir -p "$corpora/$2"
    "build-fuzz/tests/fuzz/$1" -merge=1 -max_len=65536 -rss_limit_mb=2048 -timeout=10 "$corpora/$2" "$work" \
      >>"$log" 2>&1
  fi
}
seconds=$first
for t in "${targets[@]}"; do
  read -r target corpus what <<<"$t"
  run "$target" "$corpus" "$seconds" "$what"
  seconds=$share
done
printf 'fuzz: %s\n' "${summary[@]}"

if [ "$mode" = --long ]; then
  # Many more random patches and every module type again, in the ASan build of the test suite.
  cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_WERROR=ON -DPX_BENCH=OFF -DPX_ASAN=ON >/dev/null
  cmake --build build-asan -j2 --target test_plugin
  PX_GRAPH_FUZZ_PATCHES=${PX_GRAPH_FUZZ_PATCHES:-3000} PX_GRAPH_FUZZ_SEED=${PX_GRAPH_FUZZ_SEED:-$RANDOM} \
    PX_ROBUSTNESS_BLOCKS=${PX_ROBUSTNESS_BLOCKS:-400} \
    build-asan/tests/test_plugin --gtest_filter='GraphFuzz.*:ModuleRobustness.*'
fi
echo "fuzz: clean"
