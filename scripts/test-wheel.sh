#!/usr/bin/env bash
# The release distributions as a user gets them. Builds them with
# scripts/build-wheel.sh (into build/test-wheel/dist, leaving dist/ alone),
# then checks that
# - the sdist holds exactly the tracked files, and a wheel built straight
#   from the working tree has the same files as the one built from the sdist;
# - auditwheel finds the repaired wheel consistent with its tag;
# - the wheel installs from its file into a fresh virtual
#   environment and, there, with nothing of the checkout importable, the
#   modules load from that environment, ICU resolves inside the package
#   (tests/wheel), the command works, and the module's analysis, query,
#   rewrite, SQLite, stub and documentation tests pass.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
export PATH="$root/.venv/bin:$PATH"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
work=$root/build/test-wheel
rm -rf "$work"
mkdir -p "$work"

fail() {
  echo "test-wheel: $*" >&2
  exit 1
}

bash scripts/build-wheel.sh "$work/dist" | tee "$work/build.log"
sdist=$(tail -n 2 "$work/build.log" | head -n 1)
wheel=$(tail -n 1 "$work/build.log")
# What build-wheel.sh built them from, and the wheel before auditwheel.
tree=$root/build/release-wheel/tree
unrepaired=$(echo "$root"/build/release-wheel/wheel/wordmill-*.whl)

version=$(python -c 'import sys, tomllib
print(tomllib.load(open(sys.argv[1], "rb"))["project"]["version"])' pyproject.toml)
[[ $(basename "$sdist") == "wordmill-$version.tar.gz" ]] || fail "unexpected sdist $sdist"
[[ $(basename "$wheel") == wordmill-"$version"-cp311-cp311-manylinux_*.whl ]] || fail "unexpected wheel $wheel"

echo "== sdist against the tree"
python - "$sdist" "$tree" <<'EOF'
import pathlib, sys, tarfile
sdist, tree = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
top = sdist.name.removesuffix(".tar.gz")
with tarfile.open(sdist) as archive:
    members = {m.name.removeprefix(top + "/") for m in archive.getmembers() if not m.isdir()}
files = {str(p.relative_to(tree)) for p in tree.rglob("*") if not p.is_dir()}
missing, extra = sorted(files - members), sorted(members - files - {"PKG-INFO"})
if missing or extra or "PKG-INFO" not in members:
    sys.exit(f"the sdist differs from the tree: missing {missing}, extra {extra}")
print(f"{sdist.name}: {len(members)} files, the tree's and PKG-INFO")
EOF

echo "== wheel from the working tree against the wheel from the sdist"
# Made in the incremental build of `pip install .` (build/{wheel_tag}), which
# scripts/test.sh has just brought up to date, so this is no second full
# build. A file that it has and the sdist's wheel lacks is one that git does
# not track yet.
python -m pip wheel -q --no-deps --no-build-isolation --wheel-dir "$work/from-tree" .
python - "$unrepaired" "$work"/from-tree/wordmill-*.whl <<'EOF'
import csv, io, pathlib, sys, zipfile

def contents(path):
    """Each file of the wheel with its RECORD hash; native libraries, built
    from sources at other paths, by name only."""
    with zipfile.ZipFile(path) as wheel:
        record = next(n for n in wheel.namelist() if n.endswith(".dist-info/RECORD"))
        rows = csv.reader(io.TextIOWrapper(wheel.open(record), "utf-8"))
        return {name: "" if ".so" in pathlib.PurePath(name).suffixes or name == record else digest
                for name, digest, _ in rows}

from_sdist, from_tree = (contents(path) for path in sys.argv[1:])
if from_sdist != from_tree:
    differ = sorted(n for n in from_sdist.keys() | from_tree.keys() if from_sdist.get(n) != from_tree.get(n))
    sys.exit(f"the wheels from the sdist and from the tree differ in: {differ}")
print(f"{len(from_sdist)} files, the same in both")
EOF

echo "== auditwheel show"
auditwheel show "$wheel"
python - "$wheel" <<'EOF'
import json, pathlib, subprocess, sys
wheel = pathlib.Path(sys.argv[1])
tag = wheel.name.removesuffix(".whl").rsplit("-", 1)[1]
shown = json.loads(subprocess.run(["auditwheel", "show", "--json", str(wheel)],
                                  capture_output=True, text=True, check=True).stdout)
if shown["overall_tag"] != tag or shown["external_libs"]:
    sys.exit(f"auditwheel: {wheel.name} is {shown['overall_tag']}, "
             f"libraries left outside: {shown['external_libs']}")
EOF

echo "== the wheel in a fresh virtual environment"
base_python=$(python -c 'import sys; print(sys._base_executable)')
"$base_python" -m venv "$work/venv"
venv_python=$work/venv/bin/python
# The wheel from its file; its dependencies, as a user gets them, and the
# test tools, at the versions requirements-dev.txt asks for, from the
# package index.
"$venv_python" -m pip install -q "$wheel"
grep -E '^(pytest|apsw|mypy)\b' requirements-dev.txt >"$work/test-requirements.txt"
"$venv_python" -m pip install -q -r "$work/test-requirements.txt"

# A copy of the tests and the files they read, where neither python/ nor a
# build tree is at hand.
run=$work/run
mkdir -p "$run/tests" "$run/bench/data"
cp -r tests/python tests/wheel "$run/tests/"
cp -r docs examples "$run/"
cp bench/data/english_sample.txt "$run/bench/data/"
cp pyproject.toml "$run/"

cd "$run"
site=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
"$venv_python" -c 'import _wordmill, wordmill; print(_wordmill.__file__); print(wordmill.__file__)' |
  while read -r location; do
    echo "imported $location"
    [[ $location == "$site"/* ]] || fail "$location is not in the fresh environment's $site"
  done
[[ $("$work/venv/bin/wordmill" --version) == "wordmill $version" ]] || fail "wordmill --version does not say $version"

"$venv_python" -m pytest -q -p no:cacheprovider \
  tests/wheel \
  tests/python/test_module.py \
  tests/python/test_analysis.py \
  tests/python/test_terms.py \
  tests/python/test_query.py \
  tests/python/test_rewrite.py \
  tests/python/test_locations.py \
  tests/python/test_enums.py \
  tests/python/test_batch.py \
  tests/python/test_sqlite.py \
  tests/python/test_stubs.py \
  tests/python/test_docs.py \
  --deselect tests/python/test_docs.py::test_every_doctest_of_the_page_runs
cd "$root"

echo "sdist: $sdist"
echo "wheel: $wheel ($(du -k "$wheel" | cut -f1) KiB)"
