"""Time of a search by the number of its phrases, for the bounds that
wordmill.index puts on a query (MAX_QUERY_PHRASES above all).

An index of short documents cut from the benchmark corpus; queries of N
bare words, the most frequent words of the corpus first (each matches many
documents, the costly case for FTS5's scoring and snippets), and N words
of middling frequency (as a pasted log line mostly is). Each figure is the
best of a few runs of `Index.search` with the default limit, the caps lifted
for the measurement.

    .venv/bin/python bench/search_caps.py                      # 50,000 documents
    .venv/bin/python bench/search_caps.py --documents 20000 --phrases 64 128 256

Prints figures only: seconds per search by phrases and kind of words.
"""

from __future__ import annotations

import argparse
import collections
import pathlib
import tempfile
import time

import wordmill.index
from bench_texts import default_corpus, read_corpus, short_texts
from wordmill import Index


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--documents", type=int, default=50_000)
    parser.add_argument("--size", type=int, default=300, help="bytes of a document")
    parser.add_argument("--phrases", type=int, nargs="+", default=[64, 128, 256, 512, 1024])
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    corpus = read_corpus(default_corpus())
    with tempfile.TemporaryDirectory() as directory:
        index = Index(pathlib.Path(directory) / "caps.db")
        for number, text in enumerate(short_texts(corpus, args.documents, args.size)):
            index.add(text, source=str(number))
        index.commit()
        analyzer = index.analyzer
        counts = collections.Counter(
            term
            for word in corpus.split()[:200_000]
            for term in analyzer.analyze_terms(word)
            if term.isalpha()
        )
        ranked = [term for term, _ in counts.most_common()]
        middle = ranked[len(ranked) // 4 :]
        wordmill.index.MAX_QUERY_PHRASES = 1 << 20
        wordmill.index.MAX_QUERY_TERMS = 1 << 20
        wordmill.index.MAX_QUERY_CLAUSES = 1 << 20
        print(f"{len(index)} documents of about {args.size} bytes")
        print(f"{'phrases':>8} {'frequent s':>11} {'middling s':>11}")
        for phrases in args.phrases:
            times = []
            for words in (ranked[:phrases], middle[:phrases]):
                # Words, not terms: each analyzes back to the term it came from.
                query = " ".join(words)
                best = float("inf")
                for _ in range(args.rounds):
                    started = time.perf_counter()
                    index.search(query)
                    best = min(best, time.perf_counter() - started)
                times.append(best)
            print(f"{phrases:>8} {times[0]:>11.3f} {times[1]:>11.3f}")
        index.close()


if __name__ == "__main__":
    main()
