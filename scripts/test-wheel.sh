#!/usr/bin/env bash
# The release distributions as a user gets them. Builds them with
# scripts/build-wheel.sh (into build/test-wheel/dist, leaving dist/ alone):
# the sdist and a wheel for each of CPython 3.11, 3.12 and 3.13. Then checks
# that
# - the sdist holds exactly the tracked files, and a wheel built straight
#   from the working tree has the same files as the 3.11 one built from the
#   sdist;
# - auditwheel finds each repaired wheel consistent with its tag;
# - each wheel installs from its file into a fresh virtual environment of its
#   interpreter and, there, with nothing of the checkout importable, the
#   modules load from that environment, ICU resolves inside the package, the
#   module refuses the other versions' interpreters (tests/wheel), the
#   command works, and the module's analysis, query, rewrite, SQLite, stub,
#   package, index and documentation tests pass;
# - analyze_terms gives, line by line of the corpus (bench/corpus/english.txt
#   when bench/make_corpus.sh has made it, else bench/data/english_sample.txt),
#   the same terms under each version as under 3.11;
# - the sdist installs with pip, built as a user's pip builds it, into a
#   fresh environment of each version but 3.11 (whose wheel was built from
#   it already), and gives the same terms there.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
source scripts/build-env.sh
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
# The last lines: the sdist, then a wheel a version.
sdist=$(tail -n $((${#python_versions[@]} + 1)) "$work/build.log" | head -n 1)
declare -A wheels
while read -r wheel; do
  tag=$(basename "$wheel" | cut -d- -f3)
  wheels[${tag:2:1}.${tag:3}]=$wheel
done < <(tail -n ${#python_versions[@]} "$work/build.log")
# What build-wheel.sh built them from, and the 3.11 wheel before auditwheel.
tree=$root/build/release-wheel/tree
unrepaired=$(echo "$root"/build/release-wheel/unrepaired/wordmill-*-cp311-cp311-*.whl)

version=$(python -c 'import sys, tomllib
print(tomllib.load(open(sys.argv[1], "rb"))["project"]["version"])' pyproject.toml)
[[ $(basename "$sdist") == "wordmill-$version.tar.gz" ]] || fail "unexpected sdist $sdist"
for python_version in "${python_versions[@]}"; do
  tag=cp${python_version/./}
  [[ $(basename "${wheels[$python_version]:-none}") == wordmill-"$version"-$tag-$tag-manylinux_*.whl ]] ||
    fail "no wheel for $python_version: ${wheels[$python_version]:-none}"
done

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
for wheel in "${wheels[@]}"; do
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
done

# A copy of the tests and the files they read, where neither python/ nor a
# build tree is at hand.
run=$work/run
mkdir -p "$run/tests" "$run/bench/data"
cp -r tests/python tests/wheel "$run/tests/"
cp -r docs examples "$run/"
cp bench/data/english_sample.txt "$run/bench/data/"
cp pyproject.toml "$run/"

corpus=$root/bench/corpus/english.txt
[[ -f $corpus ]] || corpus=$root/bench/data/english_sample.txt
# Writes to $2 the terms that the _wordmill of interpreter $1 gives for each
# line of the corpus, a line of them each. The lines go in as bytes: the
# corpus has some that are not UTF-8, which the module reads as U+FFFD.
write_terms() {
  "$1" -I -c 'import sys, _wordmill
analyzer = _wordmill.EnglishAnalyzer()
with open(sys.argv[1], "rb") as corpus, open(sys.argv[2], "w", encoding="utf-8") as out:
    for line in corpus:
        out.write(" ".join(analyzer.analyze_terms(line)) + "\n")' "$corpus" "$2"
}
same_terms() {
  cmp "$work/terms-3.11.txt" "$1" ||
    fail "analyze_terms differs from 3.11's on $corpus: diff $work/terms-3.11.txt $1"
  echo "the same terms as 3.11's on the $(wc -l <"$corpus") lines of $corpus"
}

# The test tools, at the versions requirements-dev.txt asks for, from the
# package index.
grep -E '^(pytest|pytest-xdist|apsw|mypy|pyarrow)\b' requirements-dev.txt >"$work/test-requirements.txt"

for python_version in "${python_versions[@]}"; do
  echo "== the $python_version wheel in a fresh virtual environment"
  venv=$work/venv-$python_version
  "$(python_for "$python_version")" -m venv "$venv"
  # The wheel from its file, its dependencies as a user gets them.
  "$venv/bin/python" -m pip install -q "${wheels[$python_version]}"
  "$venv/bin/python" -m pip install -q -r "$work/test-requirements.txt"
  others=()
  for other in "${python_versions[@]}"; do
    [[ $other == "$python_version" ]] || others+=("$(python_for "$other")")
  done

  (
    cd "$run"
    site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])')
    "$venv/bin/python" -c 'import _wordmill, wordmill; print(_wordmill.__file__); print(wordmill.__file__)' |
      while read -r location; do
        echo "imported $location"
        [[ $location == "$site"/* ]] || fail "$location is not in the fresh environment's $site"
      done
    [[ $("$venv/bin/wordmill" --version) == "wordmill $version" ]] ||
      fail "wordmill --version does not say $version"

    tests=(
      tests/wheel
      tests/python/test_module.py
      tests/python/test_analysis.py
      tests/python/test_terms.py
      tests/python/test_query.py
      tests/python/test_rewrite.py
      tests/python/test_locations.py
      tests/python/test_enums.py
      tests/python/test_batch.py
      tests/python/test_sqlite.py
      tests/python/test_stubs.py
      tests/python/test_package.py
      tests/python/test_index*.py
      tests/python/test_docs.py
      --deselect tests/python/test_docs.py::test_every_doctest_of_the_page_runs
    )
    # As tests/CMakeLists.txt runs them: in parallel, then those marked
    # alone one at a time.
    export WORDMILL_OTHER_PYTHONS
    WORDMILL_OTHER_PYTHONS=$(IFS=:; echo "${others[*]}")
    "$venv/bin/python" -m pytest -q -p no:cacheprovider -n auto --dist loadgroup -m "not alone" "${tests[@]}"
    "$venv/bin/python" -m pytest -q -p no:cacheprovider -m alone "${tests[@]}"
  )
  write_terms "$venv/bin/python" "$work/terms-$python_version.txt"
  same_terms "$work/terms-$python_version.txt"
done

for python_version in "${python_versions[@]}"; do
  [[ $python_version != 3.11 ]] || continue
  echo "== the sdist installed by pip into a fresh $python_version environment"
  venv=$work/sdist-venv-$python_version
  "$(python_for "$python_version")" -m venv "$venv"
  # Built in an isolated environment of the build requirements, from the
  # package index, as a user's pip builds it; unpacked below the tree's root
  # so that the compiler cache serves the library (scripts/build-env.sh).
  mkdir -p "$work/tmp"
  TMPDIR=$work/tmp "$venv/bin/python" -m pip install -q "$sdist"
  write_terms "$venv/bin/python" "$work/sdist-terms-$python_version.txt"
  same_terms "$work/sdist-terms-$python_version.txt"
done

echo "sdist: $sdist"
for python_version in "${python_versions[@]}"; do
  echo "wheel: ${wheels[$python_version]} ($(du -k "${wheels[$python_version]}" | cut -f1) KiB)"
done
