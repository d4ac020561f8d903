#!/usr/bin/env bash
# Installs the build into an empty folder and uses the library and the GStreamer plugin from
# there as a user would: the README's example program, built through pkg-config against the
# shared library and against the static archive, writes the samples of the installed
# program's --render (48,000 Hz mono, and 44,100 Hz stereo); the library exports only its own
# names and has its SONAME; gst-discoverer-1.0 reads an installed song's length and title
# through the installed plugin.
#   library_install_test.sh SOURCE_DIR BUILD_DIR
# CC and EXAMPLE_CFLAGS (the sanitizer of the build, if any) build the example, and
# EXAMPLE_LINK links it (a sanitizer's C++ runtime comes with the C++ compiler's driver).
set -euo pipefail
cc=${CC:-cc}
link=${EXAMPLE_LINK:-$cc}
read -r -a sanitize <<<"${EXAMPLE_CFLAGS:-}"
source_dir=$(cd "$1" && pwd)
build=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "library_install_test: $*" >&2; exit 1; }

prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name quavertone.pc)")/..
libdir=$(cd "$libdir" && pwd)
export PKG_CONFIG_PATH=$libdir/pkgconfig
sed -n '/^```c$/,/^```$/p' "$source_dir/README.md" | sed '1d;$d' >"$work/render.c"
[ -s "$work/render.c" ] || fail "the README has no C example"
# The example's own build line, as the README gives it.
(cd "$work" && $cc "${sanitize[@]}" -std=c99 -Wall -Wextra -Werror -c render.c \
  $(pkg-config --cflags quavertone) && $link "${sanitize[@]}" render.o \
  $(pkg-config --libs quavertone) -o render) || fail "the example does not build against $prefix"
static_libs=$(pkg-config --static --libs quavertone | sed "s|-lquavertone|$libdir/libquavertone.a|")
(cd "$work" && $link "${sanitize[@]}" render.o $static_libs -o render-static) ||
  fail "the example does not link the static archive"
readelf -d "$work/render-static" | grep -q "libquavertone" && fail "render-static needs the shared library"

# The samples of a WAV file's data chunk.
wav_data() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 12
while at + 8 <= len(data):
    size = struct.unpack("<I", data[at + 4:at + 8])[0]
    if data[at:at + 4] == b"data":
        open(sys.argv[2], "wb").write(data[at + 8:at + 8 + size])
        break
    at += 8 + size + (size & 1)
PY
}
song=$prefix/share/quavertone/songs/march.hsc
for setting in "48000 1" "44100 2"; do
  read -r rate channels <<<"$setting"
  "$prefix/bin/quavertone" --render="$work/x.wav" --rate="$rate" --channels="$channels" --quiet \
    --force "$song"
  wav_data "$work/x.wav" "$work/expected.raw"
  for program in render render-static; do
    LD_LIBRARY_PATH=$libdir "$work/$program" "$song" "$rate" "$channels" >"$work/got.raw" ||
      fail "$program failed at $rate Hz"
    cmp -s "$work/got.raw" "$work/expected.raw" ||
      fail "$program at $rate Hz, $channels channels: not the samples of --render"
  done
  [ "$rate" != 48000 ] || seconds=$(awk -v b="$(stat -c %s "$work/expected.raw")" 'BEGIN { print b / 96000 }')
done
printf 'no song' >"$work/junk.hsc"
LD_LIBRARY_PATH=$libdir "$work/render" "$work/junk.hsc" >/dev/null 2>"$work/err" &&
  fail "the example took junk for a song"
grep -q "not a song" "$work/err" || fail "no reason for a refused song: $(cat "$work/err")"

shared=$libdir/libquavertone.so.1
readelf -d "$shared" | grep -q 'SONAME.*\[libquavertone\.so\.1\]' || fail "no SONAME libquavertone.so.1"
others=$(nm -D --defined-only "$shared" | awk '{print $3}' | grep -v -E '^(quavertone_|QUAVERTONE_)' || true)
[ -z "$others" ] || fail "exported beyond the prefix: $others"

plugin=$(find "$prefix" -name libgstquavertone.so)
if [ -z "$plugin" ]; then
  echo "library_install_test: passed (no GStreamer plugin in this build)"
  exit 0
fi
if command -v gst-discoverer-1.0 >/dev/null; then
  facts=$(GST_PLUGIN_PATH=$(dirname "$plugin") GST_REGISTRY=$work/registry.bin LD_LIBRARY_PATH=$libdir \
    gst-discoverer-1.0 -v "$song") || fail "gst-discoverer-1.0 failed on $song: $facts"
  grep -q "title: march" <<<"$facts" || fail "no title from the installed plugin: $facts"
  # The planned length (the frames of the 48,000 Hz render) within a millisecond.
  duration=$(sed -n 's/^ *Duration: \([0-9]*\):\([0-9]*\):\([0-9.]*\)$/\1 \2 \3/p' <<<"$facts")
  awk -v d="$duration" -v s="$seconds" 'BEGIN { split(d, p, " "); t = p[1] * 3600 + p[2] * 60 + p[3];
    exit !(t - s < 0.001 && s - t < 0.001) }' || fail "length $duration, planned $seconds s"
fi
echo "library_install_test: passed"
