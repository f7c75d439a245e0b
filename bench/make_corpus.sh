#!/bin/sh
# Builds the English prose corpus of the analysis benchmarks from two Debian
# packages of real English text:
#
#   manpages, manpages-dev  the Linux manual pages (sections 1 to 8), rendered
#                           to plain UTF-8 text by groff, in file-name order;
#   dict-gcide              the GNU Collaborative International Dictionary of
#                           English, its dictd database uncompressed, in order.
#
# bench/corpus/english.txt is every rendered manual page followed by the
# dictionary's lines until the file reaches 30000000 bytes (cut at the end of
# a line). The result depends only on the package versions, which are written
# to bench/corpus/SOURCES.txt beside it. bench/corpus/ is not committed.
#
#   bench/make_corpus.sh            # bench/corpus/english.txt (about 30 MB)
#   bench/make_corpus.sh --sample   # also bench/data/english_sample.txt
#
# --sample rewrites the small committed sample from the corpus: the first
# 131072 bytes of the manual pages and 131072 bytes of dictionary entries
# from the entry "Abdication" on, each cut at the end of a line.
#
# Installs the packages with apt-get when they are missing (needs root).
set -eu

here=$(cd "$(dirname "$0")" && pwd)
out_dir="$here/corpus"
target_bytes=30000000
sample_part_bytes=131072

packages="manpages manpages-dev dict-gcide groff-base"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing" >&2
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing >&2
fi

mkdir -p "$out_dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Manual pages: regular files only (symbolic links repeat another page), each
# rendered with tables, the input encoding detected, 80 columns, neither
# hyphenation (which would cut words) nor justification, no overstrike
# or escape sequences. Pages that only include another (.so) render to almost
# nothing and are left as they come.
dpkg-query -L manpages manpages-dev | grep -E '^/usr/share/man/man[1-8]/[^/]+\.gz$' | LC_ALL=C sort >"$work/pages"
: >"$work/man.txt"
count=0
while IFS= read -r page; do
  [ -f "$page" ] && [ ! -L "$page" ] || continue
  (cd /usr/share/man && zcat "$page" | groff -k -t -man -Tutf8 -rLL=80n -rHY=0 -dAD=l -P-cbou 2>/dev/null) >>"$work/man.txt" || true
  count=$((count + 1))
done <"$work/pages"
echo "rendered $count manual pages: $(wc -c <"$work/man.txt") bytes" >&2

zcat /usr/share/dictd/gcide.dict.dz >"$work/gcide.txt"

# Whole lines of the dictionary until the target size is reached.
man_bytes=$(wc -c <"$work/man.txt")
room=$((target_bytes - man_bytes))
if [ "$room" -lt 0 ]; then room=0; fi
head -c "$room" "$work/gcide.txt" | sed '$d' >"$work/gcide_part.txt"
cat "$work/man.txt" "$work/gcide_part.txt" >"$out_dir/english.txt"

{
  echo "english.txt: rendered manual pages, then GCIDE lines, $(wc -c <"$out_dir/english.txt") bytes"
  echo "  manual pages: $count files, $man_bytes bytes (groff $(dpkg-query -W -f='${Version}' groff-base))"
  echo "  dictionary: $(wc -c <"$work/gcide_part.txt") bytes"
  for p in manpages manpages-dev dict-gcide; do
    echo "  $p $(dpkg-query -W -f='${Version}' "$p")"
  done
  echo "  sha256 $(sha256sum "$out_dir/english.txt" | cut -d' ' -f1)"
} >"$out_dir/SOURCES.txt"
cat "$out_dir/SOURCES.txt" >&2

if [ "${1:-}" = "--sample" ]; then
  mkdir -p "$here/data"
  head -c "$sample_part_bytes" "$work/man.txt" | sed '$d' >"$work/sample_man.txt"
  sed -n '/^Abdication \\/,$p' "$work/gcide.txt" | head -c "$sample_part_bytes" | sed '$d' >"$work/sample_gcide.txt"
  cat "$work/sample_man.txt" "$work/sample_gcide.txt" >"$here/data/english_sample.txt"
  echo "sample: $(wc -c <"$here/data/english_sample.txt") bytes" >&2
fi
