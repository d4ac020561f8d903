#!/usr/bin/env bash
# Makes the .deb of a finished build, installs it into a private root with a database of its
# own (never into this system), plays an installed song headless with the installed program,
# and removes the package from that root again: every file it brought goes with it.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v dpkg >/dev/null; then
  echo "deb_test: skipped: no dpkg on this system"
  exit 0
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "deb_test: $*" >&2; exit 1; }

(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack failed"
deb=$(ls "$build"/package/quavertone_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for library in libsdl2 libsoxr libsndfile; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done

# Debian's package checker: an error fails the test, warnings are listed.
if command -v lintian >/dev/null; then
  lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
  grep -v "running with root privileges" "$work/lintian.txt" | sed 's/^/deb_test: lintian: /' || true
  if grep -q "^E: " "$work/lintian.txt"; then fail "lintian finds errors in $(basename "$deb")"; fi
  warnings=$(grep -c "^W: " "$work/lintian.txt" || true)
  lintian_note="lintian: no errors, $warnings warnings"
else
  lintian_note="lintian not installed: not checked"
fi

# The private root's database knows none of the system's packages, so the dependencies (checked
# above) are not looked for there; without root, dpkg installs the files as the user.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
private_dpkg() {
  dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless \
    "$@"
}
private_dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || fail "dpkg -i $deb failed: $(cat "$work/dpkg.log")"
private_dpkg -s quavertone 2>/dev/null | grep -q "^Status: install ok installed" ||
  fail "the private database does not list quavertone as installed"

program=$root/usr/bin/quavertone
version=$("$program" --version)
[ "$version" = "$("$build/quavertone" --version)" ] || fail "installed version: $version"
song=$root/usr/share/quavertone/songs/march.hsc
"$program" --info "$song" | grep -q "march.hsc" || fail "--info on $song"
# Two seconds of the song headless, Esc, and the farewell screen; the register writes of the
# same ticks show that the installed replayer plays it.
screen=$work/screen.txt
"$program" --headless --keys=140:Esc --screen-out="$screen" "$song" >/dev/null ||
  fail "the installed program did not play $song"
grep -q "FOR THEIR BETATESTING" "$screen" || fail "no farewell screen after playing $song"
writes=$("$program" --opl-log=- --ticks=36 "$song" | wc -l)
[ "$writes" -gt 100 ] || fail "only $writes register writes in two seconds of $song"
for page in quavertone quavertone-oplrender; do
  [ -f "$root/usr/share/man/man1/$page.1.gz" ] || fail "no manual page $page.1.gz installed"
done

private_dpkg -P quavertone >"$work/dpkg.log" 2>&1 || fail "dpkg -P failed: $(cat "$work/dpkg.log")"
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "removing the package left files behind: $left"
echo "deb_test: passed ($(basename "$deb"), Depends: $depends; $lintian_note)"
