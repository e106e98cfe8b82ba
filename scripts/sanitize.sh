#!/usr/bin/env bash
# The sanitizer stages of the test command, each with a build of its own: the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/), and the test programs that run threads
# of their own under ThreadSanitizer (build-tsan/). Options and suppressions: tests/sanitizers/. Prints
# each stage's time. `scripts/sanitize.sh asan` or `tsan` runs one stage.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler-cache.sh
source tests/sanitizers/options.sh
stages=("${@:-asan tsan}")
stages=(${stages[*]})

configure() {  # configure DIR OPTION
  cmake -S . -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPX_WERROR=ON -DPX_BENCH=OFF "-D$2=ON" >/dev/null
}

asan() {
  configure build-asan PX_ASAN
  cmake --build build-asan -j2
  (cd build-asan && ctest -j2 --output-on-failure --timeout 900)
}

# The programs of the test folders whose tests start threads.
threaded_programs() {
  grep -l "std::thread" tests/*/*.cpp tests/*/*.h | cut -d/ -f2 | sort -u | grep -v '^fuzz$' | sed 's/^/test_/'
}

tsan() {
  configure build-tsan PX_TSAN
  local programs
  programs=$(threaded_programs | tr '\n' ' ')
  cmake --build build-tsan -j2 --target $programs
  local regex
  regex=$(echo "$programs" | xargs -n1 | sed 's/^test_//' | paste -sd'|')
  # ctest knows the tests, not their programs: run the tests whose programs were built.
  (cd build-tsan && ctest -j2 --output-on-failure --timeout 900 -L "^($regex)$")
}

for stage in "${stages[@]}"; do
  start=$(date +%s)
  "$stage"
  echo "sanitize: the $stage stage took $(( $(date +%s) - start )) s"
done
