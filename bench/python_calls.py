"""Milliseconds of four hot calls through Python, for an old build against
this tree's, side by side: a loop of `analyze_terms` over short lines,
`analyze_terms_batch` of those lines on one thread, `analyze_terms_batch` of
40-line documents on two threads, and `count_terms_batch` of the lines on two
threads; best of seven runs each, in a fresh interpreter per build and round,
the builds alternating.

    .venv/bin/python -m pip install --no-deps --target build/old-site OLD_WHEEL
    .venv/bin/python bench/python_calls.py --old build/old-site --rounds 3

The lines are those of bench/data/english_sample.txt (committed), ten times
over.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import subprocess
import sys
import time

SAMPLE = pathlib.Path(__file__).resolve().parent / "data" / "english_sample.txt"
CALLS = ("analyze_terms loop", "batch, 1 thread", "documents, 2 threads", "count, 2 threads")


def measure() -> list[float]:
    import _wordmill

    lines = [line for line in SAMPLE.read_text(encoding="utf-8").splitlines() if line.strip()]
    lines *= 10
    documents = ["\n".join(lines[i : i + 40]) for i in range(0, len(lines), 40)]
    analyzer = _wordmill.EnglishAnalyzer()

    def best(call) -> float:
        times = []
        for _ in range(7):
            start = time.perf_counter()
            call()
            times.append(time.perf_counter() - start)
        return min(times) * 1000

    return [
        best(lambda: [analyzer.analyze_terms(line) for line in lines]),
        best(lambda: analyzer.analyze_terms_batch(lines, threads=1)),
        best(lambda: analyzer.analyze_terms_batch(documents, threads=2)),
        best(lambda: analyzer.count_terms_batch(lines, threads=2)),
    ]


def run(site: str | None) -> list[float]:
    environment = dict(os.environ)
    if site is not None:
        environment["PYTHONPATH"] = site
    output = subprocess.run(
        [sys.executable, __file__, "--measure"],
        check=True,
        capture_output=True,
        text=True,
        env=environment,
    ).stdout
    return [float(value) for value in output.split()]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--old", help="a directory holding the old build's _wordmill")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--measure", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.measure:
        print(" ".join(f"{value:.2f}" for value in measure()))
        return
    print("$ " + " ".join([pathlib.Path(sys.executable).name, *sys.argv]))
    builds = {"new": None} if args.old is None else {"old": args.old, "new": None}
    results: dict[str, list[list[float]]] = {name: [] for name in builds}
    for round_ in range(args.rounds):
        order = list(builds) if round_ % 2 == 0 else list(reversed(builds))
        for name in order:
            results[name].append(run(builds[name]))
    print(f"milliseconds, best of 7, {args.rounds} rounds")
    for index, call in enumerate(CALLS):
        cells = [
            f"{name} " + " ".join(f"{r[index]:6.1f}" for r in results[name]) for name in builds
        ]
        print(f"  {call:22} " + "   ".join(cells))


if __name__ == "__main__":
    main()
