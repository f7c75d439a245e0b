"""Wall time of `wordmill index` on many small files, as a user runs it,
against a plain script that reads the same files and inserts them into an
FTS5 table with SQLite's own `porter unicode61` in one transaction.

Both run as processes of their own (interpreter start and imports counted),
into a new database each run, alternating round by round; each figure is
the median of its rounds. The files are cut from the benchmark corpus, about
5 KB each, written once into a scratch directory.

    .venv/bin/python bench/index_files.py                     # 2,000 and 4,000 files
    .venv/bin/python bench/index_files.py --files 2000 4000 --rounds 5

Prints figures only: `wordmill` over the script at each size, and each
program's time at the larger size over its time at the smaller.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from bench_texts import default_corpus, read_corpus

FILE_BYTES = 5_000
HERE = pathlib.Path(__file__).resolve().parent


def write_files(directory: pathlib.Path, count: int, corpus: str) -> None:
    """`count` files of about FILE_BYTES each, cut from the corpus at line
    ends and wrapping around it."""
    directory.mkdir(parents=True)
    start = 0
    for number in range(count):
        if start >= len(corpus) - FILE_BYTES:
            start = 0
        end = corpus.find("\n", start + FILE_BYTES)
        end = len(corpus) if end < 0 else end + 1
        (directory / f"{number:05d}.txt").write_text(corpus[start:end], encoding="utf-8")
        start = end


def baseline(database: str, directory: str) -> None:
    """What a user would write with the standard library alone."""
    import sqlite3

    connection = sqlite3.connect(database)
    connection.execute(
        "CREATE VIRTUAL TABLE docs USING fts5(file UNINDEXED, body, tokenize='porter unicode61')"
    )
    with connection:
        for name in sorted(os.listdir(directory)):
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as file:
                connection.execute("INSERT INTO docs VALUES (?, ?)", (path, file.read()))
    connection.close()


def timed(command: list[str]) -> float:
    start = time.perf_counter()
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, nargs="+", default=[2000, 4000])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    args = parser.parse_args()
    corpus = read_corpus(args.corpus)
    wordmill = shutil.which("wordmill", path=os.path.dirname(sys.executable)) or "wordmill"
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="index-files-"))
    medians: dict[tuple[str, int], float] = {}
    try:
        for count in args.files:
            files = scratch / f"files-{count}"
            write_files(files, count, corpus)
            size = sum(path.stat().st_size for path in files.iterdir())
            programs = {
                "wordmill index": [wordmill, "index", "--quiet", "{db}", str(files)],
                "porter unicode61 script": [
                    sys.executable,
                    str(pathlib.Path(__file__).resolve()),
                    "--baseline",
                    "{db}",
                    str(files),
                ],
            }
            times: dict[str, list[float]] = {name: [] for name in programs}
            for round_number in range(args.rounds):
                for name, command in programs.items():
                    database = scratch / f"{count}-{round_number}-{len(times[name])}-{name[0]}.db"
                    shown = [part.replace("{db}", str(database)) for part in command]
                    times[name].append(timed(shown))
                    database.unlink()
            print(f"{count} files, {size / 1e6:.1f} MB, median of {args.rounds} rounds:")
            for name, values in times.items():
                medians[name, count] = statistics.median(values)
                print(f"  {name:<24} {medians[name, count]:7.3f} s")
            ratio = medians["wordmill index", count] / medians["porter unicode61 script", count]
            print(f"  wordmill index / script  {ratio:7.3f}")
        if len(args.files) >= 2:
            small, large = args.files[0], args.files[-1]
            for name in ("wordmill index", "porter unicode61 script"):
                growth = medians[name, large] / medians[name, small]
                print(f"{name}: {large} files / {small} files {growth:.3f}")
    finally:
        shutil.rmtree(scratch)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--baseline":
        baseline(sys.argv[2], sys.argv[3])
    else:
        main()
