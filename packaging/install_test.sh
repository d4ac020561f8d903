#!/usr/bin/env bash
# Installs the build into an empty folder and checks what lands there: exactly the program,
# the chip tool, the library (shared, static, header, pkg-config file), the GStreamer plugin
# when the build has it, the songs, the manual page and the bash completion; a manual page
# that groff formats without a warning and that lists every long option of --help; a
# completion that offers the options, the formats and the songs.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" >/dev/null
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(cc -print-multiarch)
plugin=""
plugin_doc=""
if [ -f "$build/lib/gst/libgstquavertone.so" ]; then
  plugin=$(realpath -m --relative-to="$(pkg-config --variable=prefix gstreamer-1.0)" \
    "$(pkg-config --variable=pluginsdir gstreamer-1.0)")/libgstquavertone.so$'\n'
  plugin_doc=$'share/doc/gstreamer1.0-quavertone/changelog.gz\nshare/doc/gstreamer1.0-quavertone/copyright\n'
fi
expected="bin/quavertone
bin/quavertone-oplrender
include/quavertone/quavertone.h
${plugin}lib/$arch/libquavertone.a
lib/$arch/libquavertone.so
lib/$arch/libquavertone.so.1
lib/$arch/libquavertone.so.$version
lib/$arch/pkgconfig/quavertone.pc
share/bash-completion/completions/quavertone
${plugin_doc}share/doc/libquavertone-dev/changelog.gz
share/doc/libquavertone-dev/copyright
share/doc/libquavertone1/changelog.gz
share/doc/libquavertone1/copyright
share/doc/quavertone/changelog.gz
share/doc/quavertone/copyright
share/man/man1/quavertone-oplrender.1.gz
share/man/man1/quavertone.1.gz
share/quavertone/songs/greensleeves.hsc
share/quavertone/songs/march.hsc
share/quavertone/songs/minuet.hsc"
got=$(cd "$work/usr" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort)
[ "$got" = "$expected" ] || fail "installed files differ:"$'\n'"$(diff <(echo "$expected") <(echo "$got"))"

# Both manual pages, compressed as Debian keeps them; each names every long option of its
# program's --help.
for program in quavertone quavertone-oplrender; do
  page=$work/usr/share/man/man1/$program.1.gz
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1) || fail "groff failed on $program.1: $warnings"
  [ -z "$warnings" ] || fail "groff warns on $program.1: $warnings"
  text=$(MANWIDTH=200 man -l "$page" 2>/dev/null | col -b)
  for option in $("$work/usr/bin/$program" --help | grep -o -E -- '--[a-z][a-z0-9-]*' | sort -u); do
    grep -q -F -- "$option" <<<"$text" || fail "the manual page of $program does not name $option"
  done
  # The short options (-h, -V) stand alone, not inside a long one.
  for option in $("$work/usr/bin/$program" --help | grep -o -E -- '(^|[ (])-[a-zA-Z]\b' | tr -d ' (' |
    sort -u); do
    grep -q -E -- "(^|[^-a-z])$option([^a-z]|\$)" <<<"$text" ||
      fail "the manual page of $program does not name $option"
  done
done
for section in NAME SYNOPSIS DESCRIPTION OPTIONS KEYS "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
  zcat "$work/usr/share/man/man1/quavertone.1.gz" | grep -q "^\.SH \"\?$section\"\?\$" ||
    fail "the manual page has no $section section"
done
# The chip tool answers to its installed name.
"$work/usr/bin/quavertone-oplrender" --help | grep -q "^Usage: quavertone-oplrender " ||
  fail "quavertone-oplrender --help: $("$work/usr/bin/quavertone-oplrender" --help 2>&1 | head -1)"

# The completion's replies to words as a script would hand them over (completion_test.py
# presses Tab in a real bash).
mkdir "$work/songs" "$work/songs/sub"
touch "$work/songs/a.hsc" "$work/songs/B.HSC" "$work/songs/notes.txt"
complete_words() {  # complete_words WORD... : the last word is completed
  (cd "$work/songs" && PATH="$work/usr/bin:$PATH" bash -c '
    source "$0"; COMP_WORDS=(quavertone "$@"); COMP_CWORD=$#; _quavertone
    printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort' \
    "$work/usr/share/bash-completion/completions/quavertone" "$@")
}
[ "$(complete_words --rend)" = $'--render-dir=\n--render=' ] || fail "options: $(complete_words --rend)"
[ "$(complete_words --hel)" = "--help" ] || fail "--hel: $(complete_words --hel)"
formats=$(complete_words --format=)
for format in $formats; do
  "$work/usr/bin/quavertone" "$format" --version >/dev/null 2>&1 || fail "the program refuses $format"
done
grep -q -x -- --format=flac <<<"$formats" || fail "formats: $formats"
[ "$(complete_words '')" = $'B.HSC\na.hsc\nsub' ] || fail "songs: $(complete_words '')"
# Values that are words of their own, and values given as the next word.
[ "$(complete_words --info=)" = "--info=json" ] || fail "--info=: $(complete_words --info=)"
[ "$(complete_words --audio=)" = $'--audio=auto\n--audio=none' ] || fail "--audio=: $(complete_words --audio=)"
[ -z "$(complete_words --rate=)" ] || fail "--rate=: $(complete_words --rate=)"
[ "$(complete_words --format f)" = "flac" ] || fail "--format f: $(complete_words --format f)"
[ "$(complete_words --render-dir '')" = "sub" ] || fail "--render-dir: $(complete_words --render-dir '')"
echo "install_test: passed"
