"""Throughput of `TermExtractor.extract_batch` against
`EnglishAnalyzer.analyze_terms_batch` on the same documents of 4 KiB, with
the extractor's default options (every term kept), so that the figure is
the price of the extractor's test of each term over the analysis itself.
Rounds alternate; the best of each is printed, with their ratio.

    .venv/bin/python bench/python_extract.py                          # committed sample
    .venv/bin/python bench/python_extract.py bench/corpus/english.txt --rounds 7
"""

from __future__ import annotations

import argparse
import pathlib
import time

import wordmill
from bench_texts import default_corpus, read_corpus

DOCUMENT_BYTES = 4096


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", type=pathlib.Path, default=default_corpus())
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    args = parser.parse_args()
    text = read_corpus(args.corpus)
    documents = [text[i : i + DOCUMENT_BYTES] for i in range(0, len(text), DOCUMENT_BYTES)]
    size = sum(len(document.encode()) for document in documents)
    analyzer = wordmill.EnglishAnalyzer()
    extractor = wordmill.TermExtractor(analyzer)
    calls = {
        "analyze_terms_batch": lambda: analyzer.analyze_terms_batch(documents, args.threads),
        "extract_batch": lambda: extractor.extract_batch(documents, args.threads),
    }
    best = dict.fromkeys(calls, float("inf"))
    for _ in range(args.rounds):
        for name, call in calls.items():
            start = time.perf_counter()
            call()
            best[name] = min(best[name], time.perf_counter() - start)
    print(
        f"{len(documents)} documents, {size / 1e6:.1f} MB, threads={args.threads}, "
        f"best of {args.rounds} rounds"
    )
    for name, seconds in best.items():
        print(f"  {name:<20} {size / seconds / 1e6:8.1f} MB/s")
    ratio = best["analyze_terms_batch"] / best["extract_batch"]
    print(f"  extract_batch / analyze_terms_batch throughput {ratio:.3f}")


if __name__ == "__main__":
    main()
