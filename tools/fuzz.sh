#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for the given time.
#   tools/fuzz.sh [SECONDS] [TARGET...]     default: 60 seconds, every target
# The corpus grows in build-fuzz/corpus/NAME (seeded from tests/data/fuzz/NAME and songs/);
# crashes are written to build-fuzz/crashes/NAME. Keep a crash's input as a test case by
# copying it to tests/data/fuzz/NAME/ once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUAVERTONE_FUZZ=ON \
  -DQUAVERTONE_SANITIZE=address -DQUAVERTONE_BENCH=OFF \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in tests/fuzz/*_fuzz.cpp; do
    n=$(basename "$f" .cpp)
    targets+=("${n%_fuzz}")
  done
fi
cmake --build build-fuzz -j "$jobs" --target $(printf '%s_fuzz ' "${targets[@]}")
export ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for t in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$t
  crashes=build-fuzz/crashes/$t
  mkdir -p "$corpus" "$crashes"
  cp -n tests/data/fuzz/"$t"/* "$corpus"/ 2>/dev/null || true
  case "$t" in song*) cp -n songs/*.hsc "$corpus"/ 2>/dev/null || true ;; esac
  echo "== $t for ${seconds}s"
  build-fuzz/tests/fuzz/"${t}"_fuzz "$corpus" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -artifact_prefix="$crashes/" -print_final_stats=1 2>&1 |
    grep -E '^(#[0-9]+ *DONE|stat::number_of_executed_units|stat::peak_rss|INFO: Seed|==[0-9]+==ERROR|SUMMARY)' || true
  echo "corpus: $(ls "$corpus" | wc -l) inputs; crashes: $(ls "$crashes" | wc -l)"
done
