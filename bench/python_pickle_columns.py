"""What a TermColumn costs to pickle, against the same terms as a pyarrow
array and as the Python lists that TermColumn pickled before it pickled its
buffers: bytes, and milliseconds to dump and to load, for columns of both
widths (large_list<large_string>, and list<string> as large=False makes it).

    .venv/bin/python bench/python_pickle_columns.py [--corpus PATH] [--texts N] [--size BYTES]
        [--rounds R]

The texts are N (default 20,000) pieces of the corpus of about BYTES bytes
each (default 200), cut at spaces; the corpus as for bench/python_arrow.py.
Each time is the best of R rounds (default 7), pickle protocol 5, in one
process; every loaded column is checked against the original. The ratios
are TermColumn's figure over pyarrow's for the same type: what a process
pool or Dask pays on every result it moves, dumping in one process and
loading in another ("both"). A TermColumn loads slower than pyarrow's array:
it checks the offsets and the UTF-8 of the terms and copies them, where
pyarrow keeps the loaded bytes as they come, unchecked.
"""

from __future__ import annotations

import argparse
import pickle
import shlex
import sys
import time

import _wordmill
import pyarrow as pa
from bench_texts import default_corpus, read_corpus, short_texts


def best(rounds: int, run) -> float:
    """The fastest of `rounds` runs, in milliseconds."""
    fastest = float("inf")
    for _ in range(rounds):
        start = time.perf_counter()
        run()
        fastest = min(fastest, time.perf_counter() - start)
    return fastest * 1000


def figures(value: object, rounds: int) -> tuple[int, float, float]:
    data = pickle.dumps(value, protocol=5)
    return (
        len(data),
        best(rounds, lambda: pickle.dumps(value, protocol=5)),
        best(rounds, lambda: pickle.loads(data)),
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", default=str(default_corpus()))
    parser.add_argument("--texts", type=int, default=20_000)
    parser.add_argument("--size", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    texts = short_texts(read_corpus(args.corpus), args.texts, args.size)
    analyzer = _wordmill.EnglishAnalyzer()
    strings = pa.array(texts, pa.string())
    print("$", shlex.join([sys.executable, *sys.argv]))
    print(
        f"{len(texts)} texts, {sum(len(t.encode()) for t in texts)} bytes;"
        f" best of {args.rounds} rounds; pickle protocol 5"
    )
    print(f"{'what':<44} {'bytes':>11} {'dump ms':>9} {'load ms':>9} {'both ms':>9}")
    for large in (True, False):
        column = analyzer.analyze_terms_arrow(strings, large=large)
        array = pa.array(column)
        lists = column.to_pylist()
        if pickle.loads(pickle.dumps(column, protocol=5)).to_pylist() != lists:
            raise SystemExit("a loaded TermColumn differs from the original")
        rows = {
            f"TermColumn {array.type}": figures(column, args.rounds),
            f"pyarrow array {array.type}": figures(array, args.rounds),
            "the lists of str": figures(lists, args.rounds),
        }
        for name, (size, dump, load) in rows.items():
            print(f"{name:<44} {size:>11,} {dump:>9.2f} {load:>9.2f} {dump + load:>9.2f}")
        ours, theirs = list(rows.values())[:2]
        print(
            f"{'  TermColumn / pyarrow':<44} {ours[0] / theirs[0]:>11.2f}"
            f" {ours[1] / theirs[1]:>9.2f} {ours[2] / theirs[2]:>9.2f}"
            f" {(ours[1] + ours[2]) / (theirs[1] + theirs[2]):>9.2f}"
        )


if __name__ == "__main__":
    main()
