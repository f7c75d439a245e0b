#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for a bounded time.
#
#   bash scripts/fuzz.sh                 # every target, 15 seconds each (the test command's smoke run)
#   bash scripts/fuzz.sh 3600            # every target for an hour
#   bash scripts/fuzz.sh 3600 fuzz_query # one target for an hour
#
# New inputs go to build/fuzz/corpus/<target>; crashes to build/fuzz/artifacts/.
# To keep a crash as a regression case, copy it into fuzz/corpus/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
shift || true
export PATH="$PWD/.venv/bin:$PATH"

CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWORDMILL_SANITIZE=address,undefined,fuzzer-no-link -DWORDMILL_FUZZ_ENGINE=libfuzzer \
  -DWORDMILL_BUILD_TESTS=OFF -DWORDMILL_BUILD_EXAMPLES=OFF -DWORDMILL_INSTALL=OFF >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(fuzz_english_analyzer fuzz_porter_stem fuzz_term_extractor fuzz_query fuzz_rewrite_rules fuzz_word_scanner fuzz_unicode_paths fuzz_word_list)
fi
cmake --build build/fuzz -j "$(nproc)" --target "${targets[@]}"

mkdir -p build/fuzz/artifacts
for target in "${targets[@]}"; do
  corpus=build/fuzz/corpus/$target
  mkdir -p "$corpus"
  log=build/fuzz/$target.log
  echo "== $target for ${seconds}s"
  if ! ASAN_OPTIONS=detect_leaks=1 build/fuzz/fuzz/$target "$corpus" "fuzz/corpus/$target" \
      -max_total_time="$seconds" -max_len=4096 -timeout=10 -rss_limit_mb=2048 \
      -artifact_prefix=build/fuzz/artifacts/"$target"- -print_final_stats=1 >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz: $target failed; the input is in build/fuzz/artifacts/" >&2
    exit 1
  fi
  grep -E '^stat::(number_of_executed_units|average_exec_per_sec):' "$log" | tr '\n' ' '
  echo
done
