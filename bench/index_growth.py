"""How indexing time grows with the data: `Index.add_many` of n documents and
of 16 n (the same texts repeated, each copy a document of its own source),
against a plain FTS5 table with `porter unicode61` on the same texts, each
into a new file, alternating within each round; and `Index.add` in a loop of
the n documents beside `add_many` of them.

    .venv/bin/python bench/index_growth.py                  # 2,000 documents of about 5 KB
    .venv/bin/python bench/index_growth.py --documents 4000 --times 16 --rounds 3

Times are time.perf_counter around the calls, open to close (the commit
included); each figure is the median of the rounds. Prints figures only.
"""

from __future__ import annotations

import argparse
import os
import pathlib
import shlex
import statistics
import sys
import tempfile
import time
from collections.abc import Callable

import apsw
from bench_texts import default_corpus, read_corpus
from index_files import FILE_BYTES
from wordmill import Index


def texts_of(corpus: str, count: int) -> list[str]:
    """`count` texts of about FILE_BYTES, cut from the corpus at line ends."""
    texts = []
    start = 0
    while len(texts) < count:
        if start >= len(corpus) - FILE_BYTES:
            start = 0
        end = corpus.find("\n", start + FILE_BYTES)
        end = len(corpus) if end < 0 else end + 1
        texts.append(corpus[start:end])
        start = end
    return texts


def fresh(path: pathlib.Path) -> str:
    for suffix in ("", "-journal", "-wal"):
        if os.path.exists(f"{path}{suffix}"):
            os.unlink(f"{path}{suffix}")
    return str(path)


def index_many(database: str, texts: list[str]) -> float:
    start = time.perf_counter()
    with Index(database) as index:
        index.add_many({"text": text, "source": f"doc/{n}"} for n, text in enumerate(texts))
    return time.perf_counter() - start


def index_loop(database: str, texts: list[str]) -> float:
    start = time.perf_counter()
    with Index(database) as index:
        for n, text in enumerate(texts):
            index.add(text, source=f"doc/{n}")
    return time.perf_counter() - start


def porter(database: str, texts: list[str]) -> float:
    start = time.perf_counter()
    connection = apsw.Connection(database)
    connection.execute("CREATE VIRTUAL TABLE docs USING fts5(body, tokenize='porter unicode61')")
    with connection:
        connection.executemany("INSERT INTO docs(body) VALUES (?)", ((text,) for text in texts))
    connection.close()
    return time.perf_counter() - start


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--documents", type=int, default=2000)
    parser.add_argument("--times", type=int, default=16)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    args = parser.parse_args()
    print("command:", shlex.join([os.path.relpath(sys.executable), *sys.argv]))
    small = texts_of(read_corpus(args.corpus), args.documents)
    large = small * args.times
    runs: dict[str, tuple[Callable[[str, list[str]], float], list[str]]] = {
        "Index.add_many, n": (index_many, small),
        "Index.add loop, n": (index_loop, small),
        "FTS5 porter, n": (porter, small),
        f"Index.add_many, {args.times} n": (index_many, large),
        f"FTS5 porter, {args.times} n": (porter, large),
    }
    times: dict[str, list[float]] = {name: [] for name in runs}
    with tempfile.TemporaryDirectory(prefix="index-growth-") as scratch:
        database = pathlib.Path(scratch) / "x.db"
        for _ in range(args.rounds):
            for name, (run, texts) in runs.items():
                times[name].append(run(fresh(database), texts))
    size = sum(len(text.encode("utf-8")) for text in small)
    print(f"n = {args.documents} documents, {size / 1e6:.1f} MB; median of {args.rounds} rounds:")
    medians = {name: statistics.median(values) for name, values in times.items()}
    for name, value in medians.items():
        print(f"  {name:<24} {value:8.3f} s")
    t = args.times
    print(
        f"  {t} n / n: Index.add_many {medians[f'Index.add_many, {t} n'] / medians['Index.add_many, n']:.2f}, "
        f"FTS5 porter {medians[f'FTS5 porter, {t} n'] / medians['FTS5 porter, n']:.2f}"
    )
    print(
        f"  over FTS5 porter: add_many {medians['Index.add_many, n'] / medians['FTS5 porter, n']:.3f} (n), "
        f"{medians[f'Index.add_many, {t} n'] / medians[f'FTS5 porter, {t} n']:.3f} ({t} n); "
        f"add loop {medians['Index.add loop, n'] / medians['FTS5 porter, n']:.3f}"
    )


if __name__ == "__main__":
    main()
