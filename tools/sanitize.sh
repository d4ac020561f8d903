#!/usr/bin/env bash
# The test suites again under AddressSanitizer + UndefinedBehaviorSanitizer, and the tests of
# code shared between the machine clock's thread, the sound device's and the main thread, a
# parallel --render-dir batch, and libquavertone's handles on two threads, under
# ThreadSanitizer. JOBS=N sets the build and test jobs
# (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVERTONE_SANITIZE=address -DQUAVERTONE_WERROR=ON \
  -DQUAVERTONE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVERTONE_SANITIZE=thread -DQUAVERTONE_WERROR=ON \
  -DQUAVERTONE_BENCH=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build build-asan -j "$jobs"
cmake --build build-tsan -j "$jobs" --target threads_tests audio_tests render_tests lib_tests quavertone
# Each program the runs below start must carry its sanitizer, or they would check nothing.
carries() {  # carries SYMBOL PROGRAM...
  local symbol=$1 program
  shift
  for program in "$@"; do
    [[ $(nm "$program") == *" $symbol"* ]] || {
      echo "sanitize: $program has no $symbol: it was built without the sanitizer" >&2
      exit 1
    }
  done
}
mapfile -t asan_programs < <(find build-asan -name '*_tests' -type f -executable)
asan_programs+=(build-asan/quavertone)
carries __asan_init "${asan_programs[@]}"
carries __ubsan_handle_ "${asan_programs[@]}"
carries __tsan_init build-tsan/tests/threads_tests build-tsan/tests/audio_tests \
  build-tsan/tests/render_tests build-tsan/tests/lib_tests build-tsan/quavertone
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1
echo "== ThreadSanitizer: tests of the machine clock, audio and main threads"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L 'threads|audio'
echo "== ThreadSanitizer: libquavertone"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L lib
echo "== ThreadSanitizer: a --render-dir batch on several jobs"
ctest --test-dir build-tsan --output-on-failure -R 'RenderFiles\.ShortParallelBatch'
echo "== AddressSanitizer + UndefinedBehaviorSanitizer: the whole suite"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE slow
