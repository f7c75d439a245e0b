#!/usr/bin/env bash
# Sets the machine up, builds wordmill and analyzes the example text.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.venv/bin:$PATH"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWORDMILL_BUILD_TESTS=OFF >/dev/null
cmake --build build/release -j "$(nproc)" --target wordmill_example
build/release/examples/wordmill_example examples/sample.txt
