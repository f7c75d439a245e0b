"""Wall time and file size of `wordmill index` on a folder indexed again, as
a user runs it: the first index, a re-run on the folder unchanged, one after
every file's time changed (same bytes), and one after every file's text
changed, this last against a fresh index of the same files.

Each run is a process of its own: its wall time (interpreter start and
imports counted) and the time of its work inside (Index.add_files to the
commit) are both shown, since on small files the start alone is more than
an unchanged folder costs.
The files are those of bench/index_files.py, about 5 KB each, cut from the
benchmark corpus; their times are set a day back, as a folder's files are
when it is indexed again (a time of the last moments is not trusted, and
such a file is read again to compare its bytes).

    .venv/bin/python bench/index_sync.py                  # 2,000 files, 3 rounds
    .venv/bin/python bench/index_sync.py --files 4000 --rounds 5
    .venv/bin/python bench/index_sync.py --folder /usr/share/doc  # a real folder, read only

Prints figures only: each run's median time and the file's size after it,
the unchanged re-run over the first index, and the changed re-run's file
over the fresh index's.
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
from index_files import write_files

DAY_NS = 86_400 * 10**9


def child(database: str, folder: str) -> None:
    """One run, as `wordmill index` makes it; prints its work's time."""
    from wordmill import Index

    start = time.perf_counter()
    with Index(database) as index:
        index.add_files([folder])
    print(time.perf_counter() - start)


def timed(database: pathlib.Path, folder: pathlib.Path) -> tuple[float, float]:
    """The wall time of a run and that of its work inside."""
    start = time.perf_counter()
    done = subprocess.run(
        [sys.executable, __file__, "--child", str(database), str(folder)],
        check=True,
        capture_output=True,
        text=True,
    )
    return time.perf_counter() - start, float(done.stdout)


def set_times(directory: pathlib.Path, when_ns: int) -> None:
    for path in directory.iterdir():
        os.utime(path, ns=(when_ns, when_ns))


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    parser.add_argument(
        "--folder",
        type=pathlib.Path,
        help="a folder of one's own to index, first and unchanged only (it is not written)",
    )
    args = parser.parse_args()
    scratch = pathlib.Path(tempfile.mkdtemp(prefix="index-sync-"))
    times: dict[str, list[tuple[float, float]]] = {}
    sizes: dict[str, list[int]] = {}

    def run(name: str, database: pathlib.Path, files: pathlib.Path) -> None:
        times.setdefault(name, []).append(timed(database, files))
        sizes.setdefault(name, []).append(database.stat().st_size)

    try:
        if args.folder is not None:
            for round_number in range(args.rounds):
                database = scratch / f"folder-{round_number}.db"
                run("first index", database, args.folder)
                run("re-run, unchanged", database, args.folder)
            report(f"{args.folder}", args.rounds, times, sizes)
            return
        corpus = read_corpus(args.corpus)
        # The changed text: the same corpus cut at other places.
        shifted = corpus[len(corpus) // 3 :] + corpus[: len(corpus) // 3]
        for round_number in range(args.rounds):
            files = scratch / f"files-{round_number}"
            write_files(files, args.files, corpus)
            set_times(files, time.time_ns() - DAY_NS)
            database = scratch / f"kept-{round_number}.db"
            run("first index", database, files)
            run("re-run, unchanged", database, files)
            set_times(files, time.time_ns() - DAY_NS // 2)
            run("re-run, times changed", database, files)
            shutil.rmtree(files)
            write_files(files, args.files, shifted)
            set_times(files, time.time_ns() - DAY_NS // 4)
            run("re-run, all changed", database, files)
            run("fresh index of those", scratch / f"fresh-{round_number}.db", files)
            shutil.rmtree(files)
        report(f"{args.files} files of about 5 KB", args.rounds, times, sizes)
    finally:
        shutil.rmtree(scratch)


def report(
    what: str,
    rounds: int,
    times: dict[str, list[tuple[float, float]]],
    sizes: dict[str, list[int]],
) -> None:
    print(f"{what}, median of {rounds} rounds (wall time, time inside, file):")
    wall = {name: statistics.median(value[0] for value in values) for name, values in times.items()}
    inside = {
        name: statistics.median(value[1] for value in values) for name, values in times.items()
    }
    for name in times:
        print(
            f"  {name:<24} {wall[name]:7.3f} s {inside[name]:7.3f} s "
            f"{statistics.median(sizes[name]) / 1e6:8.2f} MB"
        )

    def ratio(figures: dict[str, float], top: str, bottom: str) -> str:
        return f"{figures[top] / figures[bottom]:.3f}"

    def size_ratio(top: str, bottom: str) -> str:
        return f"{statistics.median(b / a for a, b in zip(sizes[bottom], sizes[top])):.3f}"

    print(
        f"  unchanged / first: time {ratio(wall, 're-run, unchanged', 'first index')} "
        f"(inside {ratio(inside, 're-run, unchanged', 'first index')}), "
        f"file {size_ratio('re-run, unchanged', 'first index')}"
    )
    if "re-run, all changed" in times:
        print(
            "  all changed / fresh index: time "
            f"{ratio(wall, 're-run, all changed', 'fresh index of those')} "
            f"(inside {ratio(inside, 're-run, all changed', 'fresh index of those')}), "
            f"file {size_ratio('re-run, all changed', 'fresh index of those')}"
        )


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--child":
        child(sys.argv[2], sys.argv[3])
    else:
        main()
