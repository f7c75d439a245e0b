"""Time to index the corpus lines into an FTS5 table with the tokenizer
`wordmill` against FTS5's own `porter unicode61`, in APSW's SQLite.

The two tokenizers alternate, round after round, each run into a new
in-memory table in one transaction, and each figure is the best of its
rounds in the CPU time of this thread, so that the load of a shared machine
weighs on both alike. The analyses differ (ICU word breaks, NFKC,
possessives, stop words), so the indexed term counts are printed beside the
figures rather than compared.

    .venv/bin/python bench/sqlite_indexing.py                      # committed sample
    .venv/bin/python bench/sqlite_indexing.py bench/corpus/english.txt --rounds 7
"""

from __future__ import annotations

import argparse
import pathlib
import time

import apsw
from wordmill import sqlite

SAMPLE = pathlib.Path(__file__).resolve().parent / "data" / "english_sample.txt"
TOKENIZERS = {"wordmill": "wordmill", "porter unicode61": "porter unicode61"}


def index_once(lines: list[str], tokenize: str) -> tuple[float, int]:
    """Seconds of thread CPU time to index the lines, and the terms indexed."""
    connection = apsw.Connection(":memory:")
    sqlite.load(connection)
    connection.execute(f"CREATE VIRTUAL TABLE docs USING fts5(body, tokenize = '{tokenize}')")
    start = time.thread_time()
    with connection:
        connection.executemany("INSERT INTO docs(body) VALUES (?)", ((line,) for line in lines))
    elapsed = time.thread_time() - start
    connection.execute("CREATE VIRTUAL TABLE terms USING fts5vocab(docs, 'row')")
    (count,) = connection.execute("SELECT coalesce(sum(cnt), 0) FROM terms").fetchone()
    connection.close()
    return elapsed, count


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", type=pathlib.Path, default=SAMPLE)
    parser.add_argument("--rounds", type=int, default=5)
    args = parser.parse_args()
    # The dictionary part of the corpus has a few bytes that are not UTF-8.
    text = args.corpus.read_text(encoding="utf-8", errors="replace")
    lines = [line for line in text.splitlines() if line.strip()]
    size = sum(len(line.encode()) for line in lines)
    best = {name: float("inf") for name in TOKENIZERS}
    counts = {}
    for _ in range(args.rounds):
        for name, tokenize in TOKENIZERS.items():
            elapsed, counts[name] = index_once(lines, tokenize)
            best[name] = min(best[name], elapsed)
    print(f"{len(lines)} lines, {size / 1e6:.2f} MB, best of {args.rounds} rounds")
    for name in TOKENIZERS:
        rate = size / best[name] / 1e6
        print(f"  {name:18} {best[name] * 1e3:8.1f} ms  {rate:6.1f} MB/s  {counts[name]} terms")


if __name__ == "__main__":
    main()
