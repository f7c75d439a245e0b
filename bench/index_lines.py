"""A big file added line by line (`Index.add_file(..., lines=True)`) with two
builds of the package, alternating, each run a process of its own: its time
and the process's peak resident memory, against the file's size.

    .venv/bin/python bench/index_lines.py --old build/main-site            # 64 MB of short lines
    .venv/bin/python bench/index_lines.py --old build/main-site --megabytes 89 --rounds 3

The file is lines of 1 to 9 words drawn from the benchmark corpus's words
(seeded), written once into a scratch directory. Each figure is the median
of the rounds. Prints figures only.
"""

from __future__ import annotations

import argparse
import json
import os
import pathlib
import random
import shlex
import statistics
import subprocess
import sys
import tempfile

from bench_texts import default_corpus, read_corpus

RUN = """
import json, os, sys, time
from wordmill import Index
started = time.perf_counter()
with Index(sys.argv[2]) as index:
    result = index.add_file(sys.argv[1], lines=True)
seconds = time.perf_counter() - started
# VmHWM, not ru_maxrss: Linux carries ru_maxrss across exec, so it would
# report the benchmark's own process, which forked this one.
status = open("/proc/self/status").read().split("VmHWM:")[1]
peak = int(status.split()[0]) * 1024
print(json.dumps([result.documents, seconds, peak]))
"""


def one_run(site: str | None, path: pathlib.Path, database: pathlib.Path) -> tuple[float, int]:
    environment = dict(os.environ)
    environment.pop("PYTHONPATH", None)
    if site is not None:
        environment["PYTHONPATH"] = os.path.abspath(site)
    for suffix in ("", "-journal"):
        pathlib.Path(f"{database}{suffix}").unlink(missing_ok=True)
    output = subprocess.run(
        [sys.executable, "-c", RUN, str(path), str(database)],
        env=environment,
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    _, seconds, peak = json.loads(output)
    return seconds, peak


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", required=True, help="the other build's site directory")
    parser.add_argument("--megabytes", type=float, default=64)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    args = parser.parse_args()
    print("command:", shlex.join([os.path.relpath(sys.executable), *sys.argv]))
    words = read_corpus(args.corpus).split()
    generator = random.Random(1)
    with tempfile.TemporaryDirectory(prefix="index-lines-") as scratch:
        path = pathlib.Path(scratch) / "lines.txt"
        wanted = int(args.megabytes * 1e6)
        with path.open("w", encoding="utf-8") as file:
            written = 0
            while written < wanted:
                line = " ".join(generator.choices(words, k=generator.randint(1, 9))) + "\n"
                written += file.write(line)
        size = path.stat().st_size
        database = pathlib.Path(scratch) / "x.db"
        figures: dict[str, list[tuple[float, int]]] = {"old": [], "new": []}
        for _ in range(args.rounds):
            for build, site in (("old", args.old), ("new", None)):
                figures[build].append(one_run(site, path, database))
    print(f"{size / 1e6:.1f} MB of lines; median of {args.rounds} rounds:")
    for build, values in figures.items():
        seconds = statistics.median(value[0] for value in values)
        peak = statistics.median(value[1] for value in values)
        print(
            f"  {build}: {seconds:7.3f} s, peak resident {peak / 1e6:7.1f} MB ({peak / size:.2f}x the file)"
        )


if __name__ == "__main__":
    main()
