#!/usr/bin/env bash
# The page: builds it with emscripten into build-web/, then serves or tests it.
#   tools/web.sh build          build build-web/page/
#   tools/web.sh serve [PORT]   build, then serve on http://127.0.0.1:PORT/ (8080) until Ctrl-C
#   tools/web.sh test           build, then test the page in headless Chromium (needs build/)
set -euo pipefail
cd "$(dirname "$0")/.."

# Debian's emcc runs its JavaScript optimiser on node with Debian's node modules (acorn).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}
build() {
  emcmake cmake -S host/web -B build-web -DQUAVERTONE_WERROR=ON >/dev/null 2>&1 ||
    emcmake cmake -S host/web -B build-web -DQUAVERTONE_WERROR=ON
  cmake --build build-web -j "$(nproc 2>/dev/null || echo 2)"
}

case "${1:-build}" in
  build) build ;;
  serve)
    build
    exec python3 host/web/serve.py --port "${2:-8080}" build-web/page
    ;;
  test)
    build
    cmake --build build --target headless_audio quavertone >/dev/null
    # Chromium keeps settings and a crash database under the home folder: the test run gets a
    # home of its own, so that nothing outside the checkout and the temporary folder changes.
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    HOME=$home XDG_CONFIG_HOME=$home/.config XDG_CACHE_HOME=$home/.cache \
      python3 tests/web/page_test.py build-web/page build
    ;;
  *)
    echo "usage: tools/web.sh build | serve [PORT] | test" >&2
    exit 2
    ;;
esac
