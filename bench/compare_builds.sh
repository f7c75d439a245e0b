#!/usr/bin/env bash
# Speed of the analysis paths at an older commit and at the working tree,
# measured side by side: the library of each is built (RelWithDebInfo), the
# one driver bench/chain_speed.cpp is compiled against each, and the two
# programs run in turns, which one goes first alternating, so that a change
# in the machine's load falls on both alike. Prints each round's figures and
# the medians.
#
#   bench/compare_builds.sh OLD_COMMIT [ROUNDS] [TEXT PATH ...]
#   bench/compare_builds.sh 17c21ff 12 mixed chain mixed fold
#
# TEXT is english, mixed, scripts, chinese or lines, PATH chain, fold, terms or
# parts (default: mixed chain and mixed fold). The corpus is
# bench/corpus/english.txt (bench/make_corpus.sh); scripts is
# bench/corpus/mixed_scripts.txt (bench/mixed_scripts.py), as 4 KiB documents;
# chinese its Chinese paragraphs alone; lines the corpus's lines.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
old=${1:?usage: bench/compare_builds.sh OLD_COMMIT [ROUNDS] [TEXT PATH ...]}
rounds=${2:-12}
shift $(($# < 2 ? $# : 2))
(($#)) || set -- mixed chain mixed fold
corpus=$root/bench/corpus/english.txt
[[ -f $corpus ]] || bash bench/make_corpus.sh
if [[ " $* " == *" scripts "* || " $* " == *" chinese "* ]] &&
  [[ ! -f $root/bench/corpus/mixed_scripts.txt ]]; then
  python3 bench/mixed_scripts.py
fi
work=$root/build/compare-builds
mkdir -p "$work"

build_library() {  # source tree, build directory
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORDMILL_BUILD_TESTS=OFF \
    -DWORDMILL_BUILD_EXAMPLES=OFF -DWORDMILL_BUILD_FUZZERS=OFF -DWORDMILL_BUILD_PYTHON=OFF \
    -DWORDMILL_BUILD_SQLITE=OFF -DWORDMILL_INSTALL=OFF >/dev/null
  cmake --build "$2" --target wordmill >/dev/null
}

old_tree=$work/old-tree
rm -rf "$old_tree"
mkdir -p "$old_tree"
git archive "$old" | tar -x -C "$old_tree"
# The archive's files carry the commit's times, older than any objects a
# build of another commit left here: that build is not reused.
rm -rf "$work/old-build"
build_library "$old_tree" "$work/old-build"
build_library "$root" "$work/new-build"
icu=$(pkg-config --libs icu-uc icu-i18n)
for side in old new; do
  tree=$root
  [[ $side == old ]] && tree=$old_tree
  # shellcheck disable=SC2086
  g++ -std=c++20 -O2 -I"$tree/include" -I"$root/bench" bench/chain_speed.cpp \
    "$work/$side-build/libwordmill.a" $icu -o "$work/chain_speed-$side"
done

while (($#)); do
  text=$1 path=$2
  shift 2
  echo "== $text $path, MB/s (thread CPU time), $old against the working tree"
  for ((round = 0; round < rounds; round++)); do
    if ((round % 2)); then
      new_speed=$("$work/chain_speed-new" "$corpus" "$text" "$path")
      old_speed=$("$work/chain_speed-old" "$corpus" "$text" "$path")
    else
      old_speed=$("$work/chain_speed-old" "$corpus" "$text" "$path")
      new_speed=$("$work/chain_speed-new" "$corpus" "$text" "$path")
    fi
    echo "$old_speed $new_speed"
  done | python3 -c '
import statistics, sys
rows = [tuple(map(float, line.split())) for line in sys.stdin]
for old, new in rows:
    print(f"  old {old:7.2f}  new {new:7.2f}  new/old {new / old:.3f}")
print(f"  median old {statistics.median(o for o, _ in rows):.2f}"
      f"  median new {statistics.median(n for _, n in rows):.2f}"
      f"  median of new/old {statistics.median(n / o for o, n in rows):.3f}")
'
done
