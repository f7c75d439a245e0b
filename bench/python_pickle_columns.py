"""What a TermColumn costs to pickle, against the same terms as a pyarrow
array and as the Python lists that TermColumn pickled before it pickled its
buffers: bytes, and milliseconds to dump and to load, for columns of both
widths (large_list<large_string>, and list<string> as large=False makes it).

    .venv/bin/python bench/python_pickle_columns.py [--corpus PATH] [--texts N] [--size BYTES]
        [--rounds R]

The texts are N (default 20,000) pieces of the corpus of about BYTES bytes
each (default 200), cut at spaces; the corpus as for bench/python_arrow.py.
Each time is the best of R rounds (default 7), pickle protocol 5, in one
process, the runs taking turns within each round; every loaded column is
checked against the original. The ratios
are TermColumn's figure over pyarrow's for the same type: what a process
pool or Dask pays on every result it moves, dumping in one process and
loading in another ("both"). Both dump straight from their buffers and
load into the bytes the pickle gives, but a TermColumn loads slower than
pyarrow's array: it checks the offsets and the UTF-8 of the terms first,
where pyarrow takes the loaded bytes as they come.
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


def interleaved_best(rounds: int, runs: dict[str, object]) -> dict[str, float]:
    """The fastest of `rounds` runs of each, in milliseconds. Every round runs
    each one once, starting one further along each time, so that the state
    the allocator is left in, and the machine's other load, fall on all of
    them alike."""
    best = {name: float("inf") for name in runs}
    names = list(runs)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            start = time.perf_counter()
            runs[name]()  # type: ignore[operator]
            best[name] = min(best[name], time.perf_counter() - start)
    return {name: seconds * 1000 for name, seconds in best.items()}


def figures(values: dict[str, object], rounds: int) -> dict[str, tuple[int, float, float]]:
    """Bytes, dump and load milliseconds of each value."""
    data = {name: pickle.dumps(value, protocol=5) for name, value in values.items()}
    runs: dict[str, object] = {}
    for name, value in values.items():
        runs[f"dump {name}"] = lambda value=value: pickle.dumps(value, protocol=5)
        runs[f"load {name}"] = lambda name=name: pickle.loads(data[name])
    best = interleaved_best(rounds, runs)
    return {name: (len(data[name]), best[f"dump {name}"], best[f"load {name}"]) for name in values}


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
        rows = figures(
            {
                f"TermColumn {array.type}": column,
                f"pyarrow array {array.type}": array,
                "the lists of str": lists,
            },
            args.rounds,
        )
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
