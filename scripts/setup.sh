#!/usr/bin/env bash
# Brings this machine to a working build: the Debian packages the build needs
# (installed when running as root) and a project-local virtual environment
# with the Python build and test requirements. Safe to run again; quick when
# everything is present.
set -euo pipefail
cd "$(dirname "$0")/.."

# wamerican: /usr/share/dict/words, a word list for the porter2 stemmer's
# reference test. ccache: the wheels' builds share the library's objects
# (scripts/build-env.sh).
debian_packages=(libicu-dev libgtest-dev libgmock-dev libbenchmark-dev pkg-config clang libclang-rt-14-dev
  clang-format-14 unicode-data libsqlite3-dev sqlite3 wamerican ccache)

missing=()
for package in "${debian_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done
# Spark, which the tests of wordmill.spark run in local mode, needs a Java
# runtime; any one on the PATH does.
if ! command -v java >/dev/null; then
  missing+=(default-jre-headless)
fi
if ((${#missing[@]})); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "setup: missing Debian packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

python=""
for candidate in python3.11 python3; do
  if command -v "$candidate" >/dev/null && "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 11))'; then
    python=$candidate
    break
  fi
done
if [[ -z $python ]]; then
  echo "setup: CPython 3.11 is required" >&2
  exit 1
fi

if [[ ! -x .venv/bin/python ]]; then
  echo "setup: creating .venv"
  "$python" -m venv .venv
fi
# Reinstall the requirements only when the list changed.
stamp=.venv/.requirements.sha256
wanted=$(sha256sum requirements-dev.txt | cut -d' ' -f1)
if [[ ! -f $stamp || $(cat "$stamp") != "$wanted" ]]; then
  echo "setup: installing Python requirements into .venv"
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q -r requirements-dev.txt
  echo "$wanted" >"$stamp"
fi
