#!/usr/bin/env bash
# Installs what Quavertone needs (Debian packages), builds it, then plays a song or runs the
# tests.
#   tools/setup.sh play [SONG]   build and play (default: songs/march.hsc)
#   tools/setup.sh test          build and run every test suite (the chip's also in Debug), the
#                                page test in Chromium, then the sanitizer suites
#   tools/setup.sh web [--port N]  build the page and serve it on http://127.0.0.1:N/
#                                (N from --port, else PORT=, else 8080)
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(build-essential cmake pkg-config libsdl2-dev libsoxr-dev libsndfile1-dev
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev xvfb xauth tmux python3
  groff-base man-db bsdextrautils bash-completion lintian)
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

jobs=$(nproc 2>/dev/null || echo 2)
build() {  # build DIR TARGET [cmake options...]; TARGET "all" builds everything
  local dir=$1 target=$2
  shift 2
  cmake -S . -B "$dir" -DQUAVERTONE_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs" --target "$target"
}

case "${1:-play}" in
  play)
    # The player and what it links; the tests and benchmarks wait for "test".
    build build quavertone -DCMAKE_BUILD_TYPE=RelWithDebInfo
    song=${2:-songs/march.hsc}
    exec build/quavertone "$song"
    ;;
  test)
    build build all -DCMAKE_BUILD_TYPE=RelWithDebInfo
    ctest --test-dir build --output-on-failure -j "$jobs"
    # The chip and its tests once more in Debug, so that its asserts run over every reference log.
    cmake -S opl -B build/opl-debug -DCMAKE_BUILD_TYPE=Debug -DOPL_WERROR=ON -DQUAVERTONE_BENCH=OFF >/dev/null
    cmake --build build/opl-debug -j "$jobs"
    ctest --test-dir build/opl-debug --output-on-failure -j "$jobs"
    packaging/deb_test.sh build
    tools/web.sh test
    tools/sanitize.sh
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
