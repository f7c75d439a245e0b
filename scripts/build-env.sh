# Sourced by scripts/test.sh, scripts/build-wheel.sh and scripts/test-wheel.sh
# from the root of the tree: the CPython versions the package is built for,
# where their interpreters are, and the compiler cache that the builds of the
# package share.

# The versions pyproject.toml's requires-python admits, each with a wheel of
# its own. WORDMILL_PYTHON_VERSIONS="3.11 3.13" narrows a run to some of
# them; it begins with 3.11, the version of .venv.
read -r -a python_versions <<<"${WORDMILL_PYTHON_VERSIONS:-3.11 3.12 3.13}"
if [[ ${python_versions[0]:-} != 3.11 ]]; then
  echo "WORDMILL_PYTHON_VERSIONS must begin with 3.11, the version the others are compared with" >&2
  exit 1
fi

# Prints the path of the interpreter of CPython version $1 (3.12, say):
# python3.12 on PATH when it runs (a pyenv shim of a version that is not
# selected does not), or else the newest such version that pyenv installed.
python_for() {
  local version=$1 candidate
  local -a found=()
  if candidate=$(command -v "python$version") && "$candidate" -c '' 2>/dev/null; then
    "$candidate" -c 'import sys; print(sys.executable)'
    return
  fi
  for candidate in "${PYENV_ROOT:-$HOME/.pyenv}"/versions/"$version".*/bin/"python$version"; do
    if [[ -x $candidate ]]; then
      found+=("$candidate")
    fi
  done
  if ((${#found[@]} == 0)); then
    echo "no CPython $version here: put python$version on PATH, or install it with pyenv" >&2
    return 1
  fi
  printf '%s\n' "${found[@]}" | sort -V | tail -n 1
}

# The package's builds (`pip install .`, each wheel, each sdist install)
# compile the same library and SQLite extension sources with the same flags;
# only the extension module's sources differ by interpreter. ccache (from
# scripts/setup.sh) compiles them once: CMake takes the launcher from the
# environment, and with paths below the tree's root rewritten to relative
# ones, a build in build/{wheel_tag} of any copy of the tree (the checkout, the
# unpacked sdist, pip's unpacking under TMPDIR) finds what another built.
if command -v ccache >/dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD
  export CCACHE_DIR=${CCACHE_DIR:-$PWD/build/ccache}
fi
