"""A folder indexed again unchanged, by the installed package against the
Python code of another revision (with the installed extension and SQLite
library, so that only the Python differs): the re-run's time inside a
process and the wall time of `wordmill index --quiet`, against the first
index's.

    .venv/bin/python bench/index_rerun.py --against main              # 2,000 files of about 5 KB
    .venv/bin/python bench/index_rerun.py --against main --folder /usr/share/doc

The synthetic folder is the files of bench/index_files.py, dated a day back
(a time of the last moments is not trusted); a folder given is indexed where
it is (only read). Each round runs each side once, the order alternating
from round to round: the first index into a new file (`Index.add_files`,
open to close, timed in a process of its own), then in one process the
re-run timed `--repeats` times (the median kept), then `wordmill index
--quiet` on it (interpreter start and imports counted). Figures are the
medians of the rounds, the best beside them.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_texts import default_corpus, read_corpus
from index_files import write_files
from index_sync import DAY_NS

FIRST = """
import sys, time
from wordmill import Index
start = time.perf_counter()
with Index(sys.argv[1]) as index:
    index.add_files([sys.argv[2]])
print(time.perf_counter() - start)
"""

AGAIN = """
import statistics, sys, time
from wordmill import Index
def run():
    start = time.perf_counter()
    with Index(sys.argv[1]) as index:
        results = index.add_files([sys.argv[2]])
    assert not any(r.documents and not r.unchanged for r in results), "a file was read again"
    return time.perf_counter() - start
run()
print(statistics.median(run() for _ in range(int(sys.argv[3]))))
"""


def tree_of(revision: str, scratch: pathlib.Path) -> pathlib.Path:
    """python/wordmill of the revision, beside the installed package's
    compiled libraries, with its bytecode written (as an install writes it)."""
    import wordmill

    installed = pathlib.Path(wordmill.__file__).parent
    top = subprocess.run(
        ["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True, check=True
    ).stdout.strip()
    archive = subprocess.run(
        ["git", "-C", top, "archive", revision, "python/wordmill"], capture_output=True, check=True
    ).stdout
    subprocess.run(["tar", "-x", "-C", str(scratch)], input=archive, check=True)
    tree = scratch / "tree"
    tree.mkdir()
    (scratch / "python" / "wordmill").rename(tree / "wordmill")
    for library in installed.glob("*.so"):
        (tree / "wordmill" / library.name).symlink_to(library)
    subprocess.run([sys.executable, "-m", "compileall", "-q", str(tree)], check=True)
    return tree


def output(environment: dict[str, str], *command: str) -> str:
    return subprocess.run(
        command, env=environment, capture_output=True, text=True, check=True
    ).stdout


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--against", required=True, help="the git revision compared with")
    parser.add_argument("--folder", type=pathlib.Path, help="a real folder, only read")
    parser.add_argument("--files", type=int, default=2000, help="files of the synthetic folder")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--repeats", type=int, default=7, help="re-runs timed in each process")
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    args = parser.parse_args()
    python = os.path.relpath(sys.executable) if sys.executable else "python"
    print("command:", shlex.join([python, *sys.argv]))
    wordmill = shutil.which("wordmill", path=os.path.dirname(sys.executable)) or "wordmill"
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="index-rerun-"))
    figures: dict[str, list[float]] = {}
    try:
        environments = {
            "installed": {k: v for k, v in os.environ.items() if k != "PYTHONPATH"},
            args.against: {**os.environ, "PYTHONPATH": str(tree_of(args.against, scratch))},
        }
        if args.folder is None:
            folder = scratch / "folder"
            write_files(folder, args.files, read_corpus(args.corpus))
            when = time.time_ns() - DAY_NS
            for path in folder.iterdir():
                os.utime(path, ns=(when, when))
            what = f"{args.files} files of about 5 KB from {args.corpus}"
        else:
            folder = args.folder
            what = str(folder)

        def measured(name: str, value: float) -> None:
            figures.setdefault(name, []).append(value)

        sides = list(environments)
        for round_number in range(args.rounds):
            for side in sides if round_number % 2 == 0 else sides[::-1]:
                environment = environments[side]
                database = scratch / "index.db"
                database.unlink(missing_ok=True)

                first = float(
                    output(environment, sys.executable, "-c", FIRST, str(database), str(folder))
                )
                again = output(
                    environment,
                    sys.executable,
                    "-c",
                    AGAIN,
                    str(database),
                    str(folder),
                    str(args.repeats),
                )
                start = time.perf_counter()
                output(environment, wordmill, "index", "--quiet", str(database), str(folder))
                wall = time.perf_counter() - start
                measured(f"{side}: first index", first)
                measured(f"{side}: re-run, in-process", float(again))
                measured(f"{side}: re-run, `wordmill index` wall", wall)
    finally:
        shutil.rmtree(scratch)

    print(f"{what}; median of {args.rounds} rounds (best), ms:")
    for name, values in figures.items():
        print(f"  {name:<48} {1e3 * statistics.median(values):9.2f} ({1e3 * min(values):.2f})")
    for side in sides:
        first = statistics.median(figures[f"{side}: first index"])
        again = statistics.median(figures[f"{side}: re-run, in-process"])
        print(f"  {side}: re-run / first index, in-process {again / first:.4f}")


if __name__ == "__main__":
    main()
