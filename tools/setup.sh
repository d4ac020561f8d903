#!/usr/bin/env bash
# Installs what Quavertone needs (Debian packages), builds it, then plays a song or runs the
# tests.
#   tools/setup.sh play [SONG]   build and play (default: songs/march.hsc)
#   tools/setup.sh test          build and run every test suite (the chip's also in Debug), the
#                                format check, the package and page tests, then the sanitizer
#                                suites; every stage runs, and a summary gives each one's outcome
#   tools/setup.sh web [--port N]  build the page and serve it on http://127.0.0.1:N/
#                                (N from --port, else PORT=, else 8080)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libsoxr-dev libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang clang-format libclang-rt-14-dev xvfb xauth tmux
  python3 groff-base man-db bsdextrautils bash-completion lintian libgstreamer1.0-dev
  libgstreamer-plugins-base1.0-dev gstreamer1.0-tools gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-base-apps)
# The page: emscripten (whose optimiser needs node-acorn) and, to test it, Chromium.
case "${1:-play}" in
  web) packages+=(emscripten node-acorn) ;;
  test) packages+=(emscripten node-acorn chromium) ;;
esac
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  elif command -v sudo >/dev/null; then
    sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  else
    echo "Quavertone needs these Debian packages and cannot install them without root:" >&2
    echo "  apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=${JOBS:-$(nproc 2>/dev/null || echo 2)}  # JOBS=N: build and test jobs
export JOBS=$jobs
build() {  # build DIR TARGET [cmake options...]; TARGET "all" builds everything
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -DQUAVERTONE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}

# The stages of "test". A stage that exits with 77 was skipped; its last "skipped: " line says
# why.
declare -A stage_status
stage_lines=()
run_stage() {  # run_stage NAME COMMAND...
  local name=$1 log status line why
  shift
  echo "== $name"
  log=$(mktemp)
  set +e
  (set -e; "$@") 2>&1 | tee "$log"
  status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -eq 0 ]; then
    line="passed"
  elif [ "$status" -eq 77 ]; then
    line="skipped: $(grep -o 'skipped: .*' "$log" | tail -n 1 | sed 's/^skipped: //')"
  else
    # With the line that tells why: the last one that names an error or a failure (for ctest,
    # the last test that failed).
    why=$(grep -iE 'error|fail|unknown|no such|has no|lacks|not found' "$log" |
      grep -v '^Errors while running CTest' | tail -n 1 | sed 's/^[[:space:]]*//') || true
    line="FAILED (status $status)${why:+: $why}"
  fi
  rm -f "$log"
  stage_status[$name]=${line%%:*}
  stage_lines+=("$name: $line")
}
skip_stage() {  # skip_stage NAME REASON
  stage_status[$1]=skipped
  stage_lines+=("$1: skipped: $2")
}
summarise() {  # one line per stage, then the count; fails if any stage failed
  local line passed=0 failed=0 skipped=0
  echo "== summary"
  for line in "${stage_lines[@]}"; do
    echo "$line"
    case "$line" in
      *": passed") passed=$((passed + 1)) ;;
      *": FAILED"*) failed=$((failed + 1)) ;;
      *) skipped=$((skipped + 1)) ;;
    esac
  done
  echo "stages: $passed passed, $failed failed, $skipped skipped"
  [ "$failed" -eq 0 ]
}
check_format() {  # the project's C and C++ files as clang-format would leave them
  if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    echo "skipped: not a git checkout, so the project's own files are not known"
    return 77
  fi
  git ls-files -z -- '*.c' '*.cpp' '*.h' ':!tests/data/**' | xargs -0 clang-format --dry-run -Werror
}
opl_debug() {
  cmake -S opl -B build/opl-debug -DCMAKE_BUILD_TYPE=Debug -DOPL_WERROR=ON -DQUAVERTONE_BENCH=OFF \
    -DOPL_EXPECT_ASSERTS=ON >/dev/null
  cmake --build build/opl-debug -j "$jobs"
  ctest --test-dir build/opl-debug --output-on-failure -j "$jobs"
}

case "${1:-play}" in
  play)
    # The player and what it links; the tests and benchmarks wait for "test".
    build build quavertone -DCMAKE_BUILD_TYPE=RelWithDebInfo
    song=${2:-songs/march.hsc}
    exec build/quavertone "$song"
    ;;
  test)
    # Every stage runs even when one before it failed; a summary names each one's outcome.
    run_stage "build" build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo
    built=${stage_status[build]}
    after_build() {  # after_build NAME COMMAND...: a stage that needs the main build
      if [ "$built" = passed ]; then run_stage "$@"; else skip_stage "$1" "the build failed"; fi
    }
    after_build "main suite" ctest --test-dir build --output-on-failure -j "$jobs"
    run_stage "format" check_format
    # The chip and its tests once more in Debug, so that its asserts run over every reference
    # log; its tests fail if the build compiled the asserts out.
    run_stage "chip in Debug" opl_debug
    after_build "package" packaging/deb_test.sh build
    after_build "page" tools/web.sh test
    run_stage "sanitizers" tools/sanitize.sh
    summarise
    ;;
  web)
    port=${PORT:-8080}
    [ "${2:-}" = --port ] && port=${3:?--port needs a port number}
    [[ ${2:-} == --port=* ]] && port=${2#--port=}
    exec tools/web.sh serve "$port"
    ;;
  *)
    echo "usage: tools/setup.sh play [SONG] | test | web [--port N]" >&2
    exit 2
    ;;
esac
