"""Time of `Index.search`, `Index.count` and `Index.get` on an index of the
corpus's lines, in the running interpreter; with `--against PYTHON`, the
same run in each interpreter in turn, alternating round by round, so that
two builds of the package (this one and another's venv) are compared on the
same machine at the same moment.

    .venv/bin/python bench/index_search.py
    .venv/bin/python bench/index_search.py --against /work/main/.venv/bin/python

Each interpreter builds its own index (formats may differ) of the first
LINES non-blank lines of the corpus, then runs the queries: single words of
several frequencies, a two-word query, a prefix, a phrase. Prints the median
over rounds of the microseconds per call, per query kind.
"""

from __future__ import annotations

import argparse
import json
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

from bench_texts import default_corpus, read_corpus

QUERIES = {
    "common word": "time",
    "rare word": "harbour",
    "two words": "old house",
    "prefix": "comp*",
    "phrase": '"of the"',
}
CALLS = 500


def one_round(database: str, lines: int, corpus: str) -> dict[str, float]:
    """Microseconds per call of each query kind, in this interpreter."""
    from wordmill import Index

    path = pathlib.Path(database)
    if not path.exists():
        texts = [line for line in read_corpus(corpus).splitlines() if line.strip()][:lines]
        with Index(path) as index:
            for number, text in enumerate(texts):
                index.add(text, source=f"doc/{number}")
    figures: dict[str, float] = {}
    with Index(path) as index:
        for name, query in QUERIES.items():
            index.search(query)  # warm: the tokenizer, the page cache
            started = time.perf_counter()
            for _ in range(CALLS):
                index.search(query, limit=10)
            figures[f"search {name}"] = (time.perf_counter() - started) / CALLS * 1e6
        if hasattr(index, "count"):
            started = time.perf_counter()
            for _ in range(CALLS):
                index.count("time")
            figures["count common word"] = (time.perf_counter() - started) / CALLS * 1e6
            started = time.perf_counter()
            for number in range(CALLS):
                index.get(f"doc/{number}")
            figures["get"] = (time.perf_counter() - started) / CALLS * 1e6
    return figures


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--against", metavar="PYTHON", help="another interpreter to compare")
    parser.add_argument("--lines", type=int, default=50_000)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--corpus", default=str(default_corpus()))
    parser.add_argument("--round", metavar="DB", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.round:
        print(json.dumps(one_round(args.round, args.lines, args.corpus)))
        return
    pythons = {"this": sys.executable}
    if args.against:
        pythons["against"] = args.against
    results: dict[str, list[dict[str, float]]] = {name: [] for name in pythons}
    with tempfile.TemporaryDirectory() as scratch:
        for _ in range(args.rounds):
            for name, python in pythons.items():
                run = subprocess.run(
                    [python, __file__, "--round", f"{scratch}/{name}.db"]
                    + ["--lines", str(args.lines), "--corpus", args.corpus],
                    capture_output=True,
                    text=True,
                    check=True,
                )
                results[name].append(json.loads(run.stdout))
    lines = sum(1 for line in read_corpus(args.corpus).splitlines() if line.strip())
    print(
        f"{min(lines, args.lines)} documents, {CALLS} calls a figure, "
        f"median of {args.rounds} rounds (µs)"
    )
    kinds = list(results["this"][0])
    header = f"{'':20}" + "".join(f"{name:>10}" for name in pythons)
    print(header + ("     ratio" if args.against else ""))
    for kind in kinds:
        medians = [
            statistics.median(r[kind] for r in results[name]) if kind in results[name][0] else None
            for name in pythons
        ]
        cells = "".join(f"{m:10.1f}" if m is not None else f"{'-':>10}" for m in medians)
        ratio = (
            f"{medians[0] / medians[1]:10.3f}"
            if args.against and medians[1] is not None and medians[0] is not None
            else ""
        )
        print(f"{kind:20}{cells}{ratio}")


if __name__ == "__main__":
    main()
