"""Throughput of EnglishAnalyzer.analyze_terms from Python against the
pipelines a Python user would otherwise write, on the same text, in one run:

- a pure-Python pipeline: a regular expression for words, str.lower, a
  stop-word set (the analyzer's own default stop words) and PyStemmer's
  Porter stemmer (a C extension);
- the same pipeline with NLTK's PorterStemmer (pure Python).

Each is measured over the corpus line by line and (for wordmill) as one text.
The pipelines differ in detail (ICU's word rules against a regular
expression, possessives, NFKC), so the term counts are printed beside the
figures rather than compared.

    .venv/bin/python -m pip install -r requirements-bench.txt
    .venv/bin/python bench/python_analysis.py                      # committed sample
    .venv/bin/python bench/python_analysis.py bench/corpus/english.txt
"""

from __future__ import annotations

import re
import sys
import time
from pathlib import Path
from typing import Callable, Iterable

import _wordmill

HERE = Path(__file__).resolve().parent
WORD = re.compile(r"\w+", re.UNICODE)


def best_of(runs: int, work: Callable[[], int]) -> tuple[float, int]:
    """The shortest wall time of `runs` runs, and the terms the work produced."""
    best = float("inf")
    terms = 0
    for _ in range(runs):
        start = time.perf_counter()
        terms = work()
        best = min(best, time.perf_counter() - start)
    return best, terms


def python_pipeline(stem: Callable[[str], str], stop_words: frozenset[str]) -> Callable[[str], list[str]]:
    def analyze(text: str) -> list[str]:
        return [stem(word) for word in WORD.findall(text.lower()) if word not in stop_words]

    return analyze


def count_lines(analyze: Callable[[str], list[str]], lines: Iterable[str]) -> int:
    return sum(len(analyze(line)) for line in lines)


def main(argv: list[str]) -> int:
    path = Path(argv[1]) if len(argv) > 1 else HERE / "data" / "english_sample.txt"
    text = path.read_text(encoding="utf-8")
    lines = text.splitlines()
    megabytes = len(text.encode()) / 1e6
    runs = 3 if megabytes > 5 else 7

    analyzer = _wordmill.EnglishAnalyzer()
    stop_words = frozenset(_wordmill.EnglishAnalyzer.default_stop_words())
    rows: list[tuple[str, float, int]] = []

    rows.append(("wordmill analyze_terms, line by line",
                 *best_of(runs, lambda: count_lines(analyzer.analyze_terms, lines))))
    rows.append(("wordmill analyze_terms, one text",
                 *best_of(runs, lambda: len(analyzer.analyze_terms(text)))))
    try:
        import Stemmer  # PyStemmer

        stemmer = Stemmer.Stemmer("porter")
        stemmer.maxCacheSize = 0  # measure stemming, not a cache of the corpus
        pystemmer = python_pipeline(stemmer.stemWord, stop_words)
        rows.append(("regex + lower + stop set + PyStemmer, line by line",
                     *best_of(runs, lambda: count_lines(pystemmer, lines))))
        rows.append(("regex + lower + stop set + PyStemmer, one text",
                     *best_of(runs, lambda: len(pystemmer(text)))))
    except ImportError:
        print("PyStemmer is not installed: pip install -r requirements-bench.txt", file=sys.stderr)
    try:
        from nltk.stem.porter import PorterStemmer

        nltk_pipeline = python_pipeline(PorterStemmer().stem, stop_words)
        rows.append(("regex + lower + stop set + NLTK Porter, line by line",
                     *best_of(1, lambda: count_lines(nltk_pipeline, lines))))
    except ImportError:
        print("NLTK is not installed: pip install -r requirements-bench.txt", file=sys.stderr)

    print(f"$ python bench/python_analysis.py {path.relative_to(Path.cwd()) if path.is_relative_to(Path.cwd()) else path}")
    print(f"corpus: {megabytes:.1f} MB, {len(lines)} lines; best of {runs} runs (NLTK: 1 run)")
    print(f"{'pipeline':<55} {'MB/s':>8} {'terms/s':>12} {'terms':>10}")
    for name, seconds, terms in rows:
        print(f"{name:<55} {megabytes / seconds:>8.2f} {terms / seconds:>12,.0f} {terms:>10,}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
