#!/usr/bin/env bash
# Builds the C++ fuzz targets with clang's libFuzzer under AddressSanitizer
# and UndefinedBehaviorSanitizer, and runs each target, C++ or Python (atheris,
# against the module installed into .venv), for a bounded time.
#
#   bash scripts/fuzz.sh                 # every target, 15 seconds each
#   bash scripts/fuzz.sh 3600            # every target for an hour
#   bash scripts/fuzz.sh 3600 fuzz_query # one target for an hour
#   bash scripts/fuzz.sh 15 cpp          # the C++ targets (the test command's smoke run)
#   bash scripts/fuzz.sh 15 python       # the Python targets, after `pip install .`
#
# New inputs go to build/fuzz/corpus/<target>; crashes to build/fuzz/artifacts/.
# To keep a crash as a regression case, copy it into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
export PATH="$PWD/.venv/bin:$PATH"

cpp_targets=(fuzz_english_analyzer fuzz_porter_stem fuzz_porter2 fuzz_term_extractor fuzz_query
  fuzz_rewrite_rules fuzz_word_scanner fuzz_unicode_paths fuzz_cjk_words fuzz_word_list
  fuzz_sqlite_tokenizer fuzz_html_text)
# fuzz/<target>.py: the code under test is Python, so libFuzzer's engine comes from atheris.
python_targets=(fuzz_search_expression)

if (($# == 0)); then set -- cpp python; fi
targets=()
for name in "$@"; do
  case $name in
    cpp) targets+=("${cpp_targets[@]}") ;;
    python) targets+=("${python_targets[@]}") ;;
    *) targets+=("$name") ;;
  esac
done

build=()
python_wanted=0
for target in "${targets[@]}"; do
  if [[ -f fuzz/$target.py ]]; then python_wanted=1; else build+=("$target"); fi
done

if ((${#build[@]})); then
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DWORDMILL_SANITIZE=address,undefined,fuzzer-no-link -DWORDMILL_FUZZ_ENGINE=libfuzzer \
    -DWORDMILL_BUILD_TESTS=OFF -DWORDMILL_BUILD_EXAMPLES=OFF -DWORDMILL_INSTALL=OFF >/dev/null
  cmake --build build/fuzz -j "$(nproc)" --target "${build[@]}"
fi
if ((python_wanted)); then
  # The Python targets exercise the installed package: one older than the
  # tree would be fuzzed in its place.
  installed=$(python -c 'import os, wordmill; print(os.path.dirname(wordmill.__file__))' 2>/dev/null) || {
    echo "fuzz: the Python targets need the module in .venv: python -m pip install --no-build-isolation ." >&2
    exit 1
  }
  while IFS= read -r -d '' file; do
    if ! cmp -s "python/wordmill/$file" "$installed/$file"; then
      echo "fuzz: $installed/$file differs from python/wordmill/$file; install the tree again:" \
        "python -m pip install --no-build-isolation ." >&2
      exit 1
    fi
  done < <(cd python/wordmill && find . -name '*.py' -printf '%P\0')
  python -c 'import atheris' 2>/dev/null || {
    echo "fuzz: the Python targets need atheris in .venv (requirements-dev.txt)" >&2
    exit 1
  }
fi

mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  log=build/fuzz/$target.log
  if [[ -f fuzz/$target.py ]]; then
    run=(python "fuzz/$target.py")
  else
    run=("build/fuzz/fuzz/$target")
  fi
  if [[ -f fuzz/$target.dict ]]; then run+=(-dict="fuzz/$target.dict"); fi
  echo "== $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 "${run[@]}" "$corpus" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build/fuzz/artifacts/"$target"- -print_final_stats=1 >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target failed; the input is in build/fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec):' "$log" | tr '\n' ' '
  echo
done
