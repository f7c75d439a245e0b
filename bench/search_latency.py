"""Latency of a search, median and p99, for `Index`, a plain FTS5 table with
its porter tokenizer (bm25, ORDER BY rank LIMIT 10) and tantivy, in one run
on the same documents and the same queries.

    .venv/bin/python -m pip install -r requirements-bench.txt   # tantivy
    .venv/bin/python bench/search_latency.py
    .venv/bin/python bench/search_latency.py --documents 20000 --calls 200
    .venv/bin/python bench/search_latency.py --first   # and first searches

The documents are the first DOCUMENTS paragraphs of the corpus (text between
blank lines). The queries are bags of 1, 3 and 8 words drawn at random
(seeded) from the 100 most frequent words of those documents that the
index's analyzer keeps (no stop words), and two-word phrases drawn from the
100 most frequent pairs of such words side by side. Every system answers
the same queries in the same order, ten hits a query, each hit with what
a result page shows: `Index` its snippet and source, FTS5 a snippet() and
the rowid; tantivy twice, with the stored document ("tantivy") and with a
snippet of it from its SnippetGenerator ("tantivy snip"), neither counting
the matches. Without tantivy installed its columns are left out.

`Index` keeps each phrase's scored matches on its connection until the
index changes (see wordmill_top in sqlite/extension.cpp), and the queries
here draw on 100 words: the figures are of words searched before. A word
searched for the first time since a change costs a reading of its matches
from FTS5 as well; with --first, the median of 40 searches of each kind,
each the first on a new connection (as `wordmill search` runs one), is
printed too.

Prints the median and p99 in milliseconds per query kind and system, and
the ratio of the medians of `Index` to each of tantivy's.
"""

from __future__ import annotations

import argparse
import collections
import pathlib
import random
import re
import sqlite3
import statistics
import sys
import tempfile
import time
from collections.abc import Callable

from bench_texts import default_corpus, read_corpus

KINDS = {"1 word": 1, "3 words": 3, "8 words": 8, "phrase": 0}


def paragraphs(corpus: str, count: int) -> list[str]:
    texts = []
    for piece in re.split(r"\n\s*\n", corpus):
        text = " ".join(piece.split())
        if text:
            texts.append(text)
            if len(texts) == count:
                break
    return texts


def make_queries(texts: list[str], keeps: Callable[[str], bool], per_kind: int) -> dict[str, list]:
    """Per kind, `per_kind` queries as word lists (a phrase: one pair)."""
    words = collections.Counter()
    pairs = collections.Counter()
    for text in texts:
        found = re.findall(r"[a-z]+", text.lower())
        words.update(found)
        pairs.update(zip(found, found[1:], strict=False))
    common = [word for word, _ in words.most_common(400) if len(word) > 2 and keeps(word)][:100]
    kept = set(common)
    phrases = [pair for pair, _ in pairs.most_common(5000) if kept.issuperset(pair)][:100]
    chosen = random.Random(40)
    queries: dict[str, list] = {}
    for kind, size in KINDS.items():
        if size:
            queries[kind] = [chosen.sample(common, size) for _ in range(per_kind)]
        else:
            queries[kind] = [list(chosen.choice(phrases)) for _ in range(per_kind)]
    return queries


def timed(search: Callable[[list[str], bool], object], queries: list, phrase: bool, calls: int):
    times = []
    for number in range(calls):
        words = queries[number % len(queries)]
        started = time.perf_counter()
        search(words, phrase)
        times.append(time.perf_counter() - started)
    times.sort()
    return statistics.median(times) * 1e3, times[min(len(times) - 1, int(len(times) * 0.99))] * 1e3


def first_searches(path: pathlib.Path, queries: dict[str, list], count: int = 40) -> dict:
    """Per kind, the median ms of a search that is the first on a new
    connection (as `wordmill search` runs one), over `count` queries."""
    from wordmill import Index

    figures = {}
    for kind, size in KINDS.items():
        times = []
        for words in queries[kind][:count]:
            with Index(path) as index:
                query = '"' + " ".join(words) + '"' if size == 0 else " ".join(words)
                started = time.perf_counter()
                index.search(query, limit=10)
                times.append(time.perf_counter() - started)
        figures[kind] = statistics.median(times) * 1e3
    return figures


def wordmill_search(directory: str, texts: list[str]):
    from wordmill import Index

    index = Index(pathlib.Path(directory) / "wordmill.db")
    if hasattr(index, "add_many"):  # the bulk path, where the build has it
        index.add_many({"text": text, "source": f"doc/{n}"} for n, text in enumerate(texts))
    else:
        for number, text in enumerate(texts):
            index.add(text, source=f"doc/{number}")
    index.commit()

    def search(words: list[str], phrase: bool) -> object:
        query = '"' + " ".join(words) + '"' if phrase else " ".join(words)
        return [(hit.source, hit.snippet) for hit in index.search(query, limit=10)]

    return search, index.analyzer


def porter_search(directory: str, texts: list[str]):
    connection = sqlite3.connect(pathlib.Path(directory) / "porter.db")
    connection.execute("CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'porter unicode61')")
    with connection:
        connection.executemany("INSERT INTO t (body) VALUES (?)", ((text,) for text in texts))
    sql = (
        "SELECT rowid, snippet(t, 0, '[', ']', '...', 12) FROM t WHERE t MATCH ? "
        "ORDER BY rank LIMIT 10"
    )

    def search(words: list[str], phrase: bool) -> object:
        query = '"' + " ".join(words) + '"' if phrase else " OR ".join(words)
        return connection.execute(sql, (query,)).fetchall()

    return search


def tantivy_search(directory: str, texts: list[str]):
    """tantivy's top ten with their stored text, and with a snippet of it
    made by its SnippetGenerator (what a page of `Index` hits shows); None
    without tantivy. Neither counts the matches (`count=False`), as
    `Index.search` does not."""
    try:
        import tantivy
    except ImportError:
        return None
    builder = tantivy.SchemaBuilder()
    builder.add_text_field("body", stored=True, tokenizer_name="en_stem")
    schema = builder.build()
    made = pathlib.Path(directory) / "tantivy"
    made.mkdir()
    index = tantivy.Index(schema, path=str(made))
    writer = index.writer()
    for text in texts:
        writer.add_document(tantivy.Document(body=[text]))
    writer.commit()
    writer.wait_merging_threads()
    index.reload()
    searcher = index.searcher()

    def query(words: list[str], phrase: bool) -> object:
        text = '"' + " ".join(words) + '"' if phrase else " ".join(words)
        return index.parse_query(text, ["body"])

    def search(words: list[str], phrase: bool) -> object:
        found = searcher.search(query(words, phrase), 10, count=False)
        return [searcher.doc(address)["body"][0] for _, address in found.hits]

    def snippets(words: list[str], phrase: bool) -> object:
        parsed = query(words, phrase)
        found = searcher.search(parsed, 10, count=False)
        made = tantivy.SnippetGenerator.create(searcher, parsed, schema, "body")
        return [made.snippet_from_doc(searcher.doc(address)).to_html() for _, address in found.hits]

    return search, snippets


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--documents", type=int, default=54_000)
    parser.add_argument("--calls", type=int, default=500, help="searches a figure")
    parser.add_argument("--corpus", default=str(default_corpus()))
    parser.add_argument(
        "--first", action="store_true", help="also time first searches on new connections"
    )
    args = parser.parse_args()
    texts = paragraphs(read_corpus(args.corpus), args.documents)
    with tempfile.TemporaryDirectory() as directory:
        ours, analyzer = wordmill_search(directory, texts)
        systems = {"Index": ours, "FTS5 porter": porter_search(directory, texts)}
        peer = tantivy_search(directory, texts)
        if peer is not None:
            systems["tantivy"], systems["tantivy snip"] = peer
        queries = make_queries(texts, lambda word: bool(analyzer.analyze_terms(word)), 100)
        for search in systems.values():  # warm: page caches, tokenizers
            for kind, size in KINDS.items():
                for words in queries[kind][:20]:
                    search(words, size == 0)
        # Each kind in turn, the systems alternating within it.
        figures = {name: {} for name in systems}
        for kind, size in KINDS.items():
            for name, search in systems.items():
                figures[name][kind] = timed(search, queries[kind], size == 0, args.calls)
        first = (
            first_searches(pathlib.Path(directory) / "wordmill.db", queries) if args.first else {}
        )
    size = sum(len(text.encode()) for text in texts) / len(texts)
    print(
        f"{len(texts)} documents (paragraphs, {size:.0f} bytes on average), "
        f"{args.calls} searches a figure, Python {sys.version.split()[0]}; ms"
    )
    peers = [name for name in ("tantivy", "tantivy snip") if name in systems]
    header = f"{'':10}" + "".join(f"{name + ' med':>18}{'p99':>8}" for name in systems)
    header += "".join(f"{'Index/' + name:>20}" for name in peers)
    print(header)
    for kind in KINDS:
        cells = "".join(
            f"{figures[name][kind][0]:18.3f}{figures[name][kind][1]:8.3f}" for name in systems
        )
        cells += "".join(
            f"{figures['Index'][kind][0] / figures[name][kind][0]:20.2f}" for name in peers
        )
        print(f"{kind:10}{cells}")
    if first:
        shown = ", ".join(f"{kind} {figure:.3f}" for kind, figure in first.items())
        print(f"Index, the first search on a new connection, median ms: {shown}")


if __name__ == "__main__":
    main()
