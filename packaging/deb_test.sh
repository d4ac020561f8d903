#!/usr/bin/env bash
# Makes the .debs of a finished build (the player, libquavertone1, libquavertone-dev and, when
# the build has the plugin, gstreamer1.0-quavertone), installs them into a private root with a
# database of its own (never into this system), plays an installed song headless with the
# installed program, builds the README's example against the installed library, reads a song's
# length and title through the installed GStreamer plugin, and removes the packages from that
# root again: every file they brought goes with them.
#   deb_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
if ! command -v dpkg >/dev/null; then
  echo "deb_test: skipped: no dpkg on this system"
  exit 77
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
version=$("$build/quavertone" --version | awk '{print $2}')
# Each library package with what it must depend on.
declare -A needs=([libquavertone1]="libsoxr0" [libquavertone-dev]="libquavertone1 (= $version)")
if [ -f "$build/lib/gst/libgstquavertone.so" ]; then
  needs[gstreamer1.0-quavertone]="libquavertone1 (= $version)|libgstreamer1.0-0"
fi
debs=("$deb")
for package in "${!needs[@]}"; do
  file=$(ls "$build/package/${package}_"*.deb 2>/dev/null) || fail "cpack made no $package package"
  debs+=("$file")
  wanted=$(dpkg-deb -f "$file" Depends)
  IFS='|' read -r -a parts <<<"${needs[$package]}"
  for part in "${parts[@]}"; do
    grep -q -F "$part" <<<"$wanted" || fail "$package Depends lacks $part: $wanted"
  done
done

# Debian's package checker: an error fails the test, warnings are listed.
if command -v lintian >/dev/null; then
  warnings=0
  for file in "${debs[@]}"; do
    lintian --tag-display-limit 0 "$file" >"$work/lintian.txt" 2>&1 || true
    grep -v "running with root privileges" "$work/lintian.txt" | sed 's/^/deb_test: lintian: /' || true
    if grep -q "^E: " "$work/lintian.txt"; then fail "lintian finds errors in $(basename "$file")"; fi
    warnings=$((warnings + $(grep -c "^W: " "$work/lintian.txt" || true)))
  done
  lintian_note="lintian: no errors, $warnings warnings"
else
  lintian_note="lintian not installed: not checked"
fi

# The private root's database knows none of the system's packages, so the dependencies (checked
# above) are not looked for there; without root, dpkg installs the files as the user.
# The maintainer scripts run outside the root (it has no shell), where the library's ldconfig
# would rewrite this system's cache: a stand-in first on the PATH only notes that it was asked.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$work/bin"
touch "$root/var/lib/dpkg/status" "$root/var/lib/dpkg/available"
printf '#!/bin/sh\necho "ldconfig $*" >>"%s"\n' "$work/ldconfig.log" >"$work/bin/ldconfig"
chmod +x "$work/bin/ldconfig"
private_dpkg() {
  PATH=$work/bin:$PATH dpkg --root="$root" --log=/dev/null --force-depends --force-not-root \
    --force-script-chrootless "$@"
}
private_dpkg -i "${debs[@]}" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -i ${debs[*]} failed: $(cat "$work/dpkg.log")"
for package in quavertone "${!needs[@]}"; do
  private_dpkg -s "$package" 2>/dev/null | grep -q "^Status: install ok installed" ||
    fail "the private database does not list $package as installed"
done

program=$root/usr/bin/quavertone
installed=$("$program" --version)
[ "$installed" = "$("$build/quavertone" --version)" ] || fail "installed version: $installed"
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

# The README's example, built through the installed pkg-config file against the installed
# library, writes the samples of the installed program's render.
pc_dir=$(dirname "$(find "$root/usr/lib" -name quavertone.pc)")
sed -n '/^```c$/,/^```$/p' "$(dirname "$0")/../README.md" | sed '1d;$d' >"$work/render.c"
(cd "$work" && cc render.c $(PKG_CONFIG_PATH=$pc_dir pkg-config --cflags --libs quavertone) -o render) ||
  fail "the README's example does not build against the installed libquavertone-dev"
LD_LIBRARY_PATH=$pc_dir/.. "$work/render" "$song" >"$work/example.raw" ||
  fail "the example failed on $song"
"$program" --render=- --quiet "$song" | tail -c +45 | cmp -s - "$work/example.raw" ||
  fail "the example's samples are not those of the installed program's render"
# The installed plugin, with GStreamer's own, finds the song's length and title.
if [ -n "${needs[gstreamer1.0-quavertone]:-}" ] && command -v gst-discoverer-1.0 >/dev/null; then
  plugin=$(dirname "$(find "$root/usr/lib" -name libgstquavertone.so)")
  facts=$(GST_PLUGIN_PATH=$plugin GST_REGISTRY=$work/registry.bin LD_LIBRARY_PATH=$pc_dir/.. \
    gst-discoverer-1.0 -v "$song" 2>&1) || fail "gst-discoverer-1.0 failed on $song: $facts"
  grep -q "title: march" <<<"$facts" || fail "the installed plugin gives no title: $facts"
  grep -q "Duration: 0:01:17" <<<"$facts" || fail "the installed plugin gives no length: $facts"
fi

private_dpkg -P quavertone "${!needs[@]}" >"$work/dpkg.log" 2>&1 ||
  fail "dpkg -P failed: $(cat "$work/dpkg.log")"
left=$(cd "$root" && find . -path ./var/lib/dpkg -prune -o \( -type f -o -type l \) -print)
[ -z "$left" ] || fail "removing the package left files behind: $left"
echo "deb_test: passed ($(cd "$build/package" && echo *.deb); $(basename "$deb") Depends: $depends;"\
  "$lintian_note)"
