#!/usr/bin/env bash
# Runs every test: the format and lint checks (clang-format, ruff), the C++
# tests (warnings as errors, fuzz seed corpora included), the same tests
# under AddressSanitizer, UndefinedBehaviorSanitizer and LeakSanitizer, the
# threaded test under ThreadSanitizer, a short libFuzzer run of every C++ fuzz
# target, then the Python tests and a short run of the Python fuzz targets
# against the module installed into .venv by `pip install .`, and last the
# release wheels, one for each of CPython 3.11, 3.12 and 3.13, built with ICU
# inside and each tested in a fresh virtual environment of its interpreter
# (scripts/test-wheel.sh). The
# Python tests are the CTest tests python_tests, on a pytest-xdist worker
# for each CPU, and python_tests_alone, the tests marked to run alone (label
# python), of build/dev, so that `ctest` there runs every test; here they
# run once, after the module is installed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"
jobs=$(nproc)

echo "== format and lint"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
ruff check .
ruff format --check .

echo "== C++ tests"
cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWORDMILL_WERROR=ON \
  -DWORDMILL_BUILD_BENCHMARKS=ON -DWORDMILL_PYTEST_PYTHON="$PWD/.venv/bin/python" >/dev/null
cmake --build build/dev -j "$jobs"
ctest --test-dir build/dev --output-on-failure -j "$jobs" --label-exclude python

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWORDMILL_WERROR=ON \
  -DWORDMILL_SANITIZE=address,undefined -DWORDMILL_BUILD_EXAMPLES=OFF >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs" --label-exclude python

echo "== threaded test under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DWORDMILL_WERROR=ON \
  -DWORDMILL_SANITIZE=thread -DWORDMILL_BUILD_EXAMPLES=OFF -DWORDMILL_BUILD_FUZZERS=OFF >/dev/null
cmake --build build/tsan -j "$jobs" --target concurrency_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" build/tsan/tests/concurrency_tests

echo "== fuzz smoke run"
bash scripts/fuzz.sh "${WORDMILL_FUZZ_SECONDS:-15}" cpp

echo "== Python tests"
# The library's objects of this build are in the compiler cache from here on,
# for the wheels' builds (scripts/build-env.sh).
source scripts/build-env.sh
python -m pip install -q --no-build-isolation .
# The Python fuzz targets run against the module just installed.
bash scripts/fuzz.sh "${WORDMILL_FUZZ_SECONDS:-15}" python
# The corpus and the mixed-script text, not committed (the same bytes from the
# same Debian packages each time), so that the tests that hold the library to
# other implementations on them run, and the wheels are compared on them.
sh bench/make_corpus.sh >/dev/null
python bench/mixed_scripts.py >/dev/null
ctest --test-dir build/dev --verbose --label-regex python --no-tests=error

echo "== wheel"
bash scripts/test-wheel.sh
