#!/usr/bin/env bash
# Makes the .deb of a finished build, installs it on this system, plays an installed song
# headless with the installed program, and removes the package again.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v dpkg >/dev/null; then
  echo "deb_test: skipped: no dpkg on this system"
  exit 0
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "deb_test: skipped: installing a package needs root"
  exit 0
fi
if dpkg-query -W -f='${Status}' quavertone 2>/dev/null | grep -q "ok installed"; then
  echo "deb_test: skipped: a quavertone package is installed already; it is left alone"
  exit 0
fi
work=$(mktemp -d)
trap 'dpkg -r quavertone >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$build"/package/quavertone_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libsoxr libsndfile; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
dpkg -i "$deb" >/dev/null || fail "dpkg -i $deb failed"

version=$(/usr/bin/quavertone --version)
[ "$version" = "$("$build/quavertone" --version)" ] || fail "installed version: $version"
song=/usr/share/quavertone/songs/march.hsc
/usr/bin/quavertone --info "$song" | grep -q "march.hsc" || fail "--info on $song"
# Two seconds of the song headless, Esc, and the farewell screen; the register writes of the
# same ticks show that the installed replayer plays it.
screen=$work/screen.txt
/usr/bin/quavertone --headless --keys=140:Esc --screen-out="$screen" "$song" >/dev/null ||
  fail "the installed program did not play $song"
grep -q "FOR THEIR BETATESTING" "$screen" || fail "no farewell screen after playing $song"
writes=$(/usr/bin/quavertone --opl-log=- --ticks=36 "$song" | wc -l)
[ "$writes" -gt 100 ] || fail "only $writes register writes in two seconds of $song"
[ -f /usr/share/man/man1/quavertone.1 ] || fail "no manual page installed"
echo "deb_test: passed ($(basename "$deb"), Depends: $depends)"
