"""What the table of surface words (prefixes of the words typed) costs: the
time of `Index.add_files` over a real folder and the file's size, this tree
against another build (`--old SITE`, a `pip install --target` of it), the
two alternating round by round, each a process of its own; and the share of
the file the table takes (SQLite's dbstat).

    .venv/bin/python bench/prefix_words.py /usr/share/doc --rounds 3 --old build/main-site

Prints figures only.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import tempfile

RUN = """
import os, sys, time
from wordmill import Index
started = time.perf_counter()
with Index(sys.argv[1]) as index:
    index.add_files(sys.argv[2:])
print(time.perf_counter() - started, os.path.getsize(sys.argv[1]))
"""


def one_run(database: str, folders: list[str], site: str | None) -> tuple[float, int]:
    environment = dict(os.environ)
    if site is not None:
        environment["PYTHONPATH"] = site
    for suffix in ("", "-journal", "-wal"):
        if os.path.exists(database + suffix):
            os.unlink(database + suffix)
    output = subprocess.run(
        [sys.executable, "-c", RUN, database, *folders],
        env=environment,
        capture_output=True,
        text=True,
        check=True,
    ).stdout.split()
    return float(output[0]), int(output[1])


def table_share(database: str) -> tuple[int, int, int]:
    import sqlite3

    connection = sqlite3.connect(database)
    try:
        pages = dict(connection.execute("SELECT name, sum(pgsize) FROM dbstat GROUP BY name"))
        rows = connection.execute("SELECT count(*) FROM wordmill_words").fetchone()[0]
    finally:
        connection.close()
    fts_index = pages.get("wordmill_text_data", 0) + pages.get("wordmill_text_idx", 0)
    return pages.get("wordmill_words", 0), fts_index, rows


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("folders", nargs="+")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--old", required=True, help="site directory of the build to compare")
    args = parser.parse_args()
    scratch = tempfile.mkdtemp(prefix="prefix-words-")
    times: dict[str, list[float]] = {"tree": [], "old": []}
    sizes: dict[str, int] = {}
    for number in range(args.rounds):
        order = ["tree", "old"] if number % 2 == 0 else ["old", "tree"]
        for name in order:
            database = os.path.join(scratch, f"{name}.db")
            seconds, size = one_run(database, args.folders, None if name == "tree" else args.old)
            times[name].append(seconds)
            sizes[name] = size
    tree, old = statistics.median(times["tree"]), statistics.median(times["old"])
    print(f"median of {args.rounds} rounds, alternating:")
    print(f"  tree  {tree:7.2f} s  {sizes['tree'] / 1e6:8.1f} MB")
    print(f"  old   {old:7.2f} s  {sizes['old'] / 1e6:8.1f} MB")
    print(f"  tree / old time {tree / old:6.3f}, size {sizes['tree'] / sizes['old']:6.3f}")
    words, fts_index, rows = table_share(os.path.join(scratch, "tree.db"))
    print(
        f"  wordmill_words: {rows} rows, {words / 1e6:.1f} MB, "
        f"{words / sizes['tree']:.3f} of the file, {words / fts_index:.3f} of FTS5's index"
    )


if __name__ == "__main__":
    main()
