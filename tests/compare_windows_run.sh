#!/usr/bin/env bash
# Converts a sample collection with the Linux program and a second one, made
# the same way, with the Windows program under Wine, and compares the trees:
#   tests/compare_windows_run.sh BUILD BUILD_WIN WORK
# BUILD holds the Linux build (make_sample, yrma_2), BUILD_WIN the Windows one;
# WORK is made afresh for the two collections.
#
# The sample holds directories and tunes named beyond ASCII (UTF-8 on Linux,
# which Wine shows the Windows program as UTF-16) and tunes whose titles give
# names that Windows keeps for devices (Nul, Con, ...), which get their
# fallback names on both systems.
#
# Where two tunes of one directory want the same name, the first one the walk
# meets gets it, and the listing order decides which that is: Wine lists a
# directory sorted, ext4 in the order of its hashes. So the trees may differ
# in which tune of a clash moved: a tune may have its new name in one tree and
# its old one in the other, in a directory whose log lines show a clash, and
# the new names may differ in letter case. Apart from that both trees hold the
# same directories, the same files under the same names with the same bytes,
# and the same clashes; the release document differs only in its line ends,
# the console output only in separators, line ends, the order of the lines
# and the letter case of new names.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 BUILD BUILD_WIN WORK" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
build_win=$(cd "$2" && pwd)
rm -rf "$3"
mkdir -p "$3"
work=$(cd "$3" && pwd)
export WINEDEBUG=${WINEDEBUG:--all}
export WINEPREFIX=${WINEPREFIX:-$build_win/wine-prefix}

fail() {
  echo "compare_windows_run: $*" >&2
  exit 1
}

# Shows what differs between two listings and fails when they differ.
same() {
  diff "$1" "$2" >"$work/diff.txt" || { head -40 "$work/diff.txt" >&2; fail "$3"; }
}

"$build/make_sample" "$work/linux" >/dev/null
"$build/make_sample" "$work/windows" >/dev/null
diff -r "$work/linux" "$work/windows" >/dev/null || fail "make_sample wrote two different collections"

(cd "$work/linux/chiptree" && printf 'y\n' | "$build/yrma_2" >"$work/linux.out" 2>"$work/linux.err") ||
  fail "the Linux run ended with status $?"
(cd "$work/windows/chiptree" && printf 'y\n' | wine "$build_win/yrma_2.exe" >"$work/windows.out" 2>"$work/wine.err") ||
  fail "the Windows run ended with status $?"

# Directory, name and SHA-256 of every regular file but the release document
# and the error log, a tab between them, directories as "GAMES/A-F" or ".".
manifest() {
  (cd "$1/chiptree" && find . -type f ! -path ./DOCUMENTS/qx_sids.txt ! -path ./yrma_2.err -exec sha256sum {} +) |
    awk '{
      path = substr($0, 67); n = split(path, part, "/")
      dir = substr(path, 3, length(path) - length(part[n]) - 3)
      print (dir == "" ? "." : dir) "\t" part[n] "\t" $1
    }' | LC_ALL=C sort
}

# The log read as on Linux: line feeds, slashes.
plain_log() {
  if [ -f "$1" ]; then tr -d '\r' <"$1" | tr '\\' '/'; fi
}

# The clashes of the log, one line per clash: its directory.
clash_dirs() {
  plain_log "$1" | awk -F' : ' '$1 == "Duplicate File?" {
    path = substr($2, 3); n = split(path, part, "/")
    dir = substr(path, 1, length(path) - length(part[n]) - 1)
    print dir == "" ? "." : dir
  }' | LC_ALL=C sort
}

cd "$work"
for side in linux windows; do
  (cd "$side/chiptree" && find . -type d | LC_ALL=C sort) >"$side.dirs"
  manifest "$side" >"$side.files"
  cut -f1,3 "$side.files" | LC_ALL=C sort >"$side.contents"
  awk -F'\t' '$2 ~ /\.sid$/ { print $1 "\t" tolower($2) }' "$side.files" | LC_ALL=C sort >"$side.sids"
  clash_dirs "$side/chiptree/yrma_2.err" >"$side.clashes"
  plain_log "$side/chiptree/yrma_2.err" | awk -F' : ' '$1 != "Duplicate File?"' >"$side.other_errors"
  # The console as on Linux, the elapsed time left out, in any order and
  # letter case, as the order of the walk and the winner of a clash may differ.
  tr -d '\r' <"$side.out" | tr '\\' '/' | grep -v '^Conversion time = ' | tr 'A-Z' 'a-z' | LC_ALL=C sort >"$side.console"
done

LC_ALL=C grep -q $'[\x80-\xff]' linux.dirs || fail "the sample holds no directory named beyond ASCII"
LC_ALL=C grep -q $'\t[^\t]*[\x80-\xff][^\t]*\t' linux.files || fail "the sample holds no file named beyond ASCII"
same linux.dirs windows.dirs "the directories differ"
same linux.contents windows.contents "the tunes of a directory differ"
same linux.sids windows.sids "the new names differ in more than letter case"
same linux.clashes windows.clashes "the clashes in the error logs differ"
same linux.other_errors windows.other_errors "the error logs differ"
same linux.console windows.console "the console output differs"

# A tune under different names in the two trees was moved in one of them
# only, and in a directory with a clash.
awk -F'\t' 'NR == FNR { name[$1 "\t" $3] = $2; next }
  name[$1 "\t" $3] != $2 { print $1 "\t" name[$1 "\t" $3] "\t" $2 }' linux.files windows.files >renamed.txt
awk -F'\t' '($2 ~ /\.sid$/) == ($3 ~ /\.sid$/)' renamed.txt >unexplained.txt
[ -s unexplained.txt ] && { head unexplained.txt >&2; fail "a tune has two different new names"; }
cut -f1 renamed.txt | LC_ALL=C sort -u >renamed.dirs
LC_ALL=C sort -u linux.clashes >clash.dirs
LC_ALL=C comm -23 renamed.dirs clash.dirs >unexplained.dirs
[ -s unexplained.dirs ] && { head unexplained.dirs >&2; fail "names differ in a directory without a clash"; }

linux_doc=linux/chiptree/DOCUMENTS/qx_sids.txt
windows_doc=windows/chiptree/DOCUMENTS/qx_sids.txt
grep -q $'\r' "$linux_doc" && fail "the Linux release document holds a carriage return"
tr -d '\r' <"$windows_doc" | cmp -s - "$linux_doc" || fail "the release documents differ in more than line ends"
lines=$(tr -cd '\n' <"$windows_doc" | wc -c)
returns=$(tr -cd '\r' <"$windows_doc" | wc -c)
crlf=$(grep -c $'\r$' "$windows_doc" || true)
[ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] && [ "$returns" -eq "$lines" ] ||
  fail "the Windows release document does not end every line with CR LF"

echo "compare_windows_run: same tree: $(wc -l <linux.files) files," \
  "$(wc -l <renamed.txt) of them moved in one tree only," \
  "$(wc -l <linux.clashes) clashes in $(wc -l <clash.dirs) directories"
