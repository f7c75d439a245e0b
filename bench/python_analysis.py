"""Throughput of EnglishAnalyzer.analyze_terms from Python against the
pipelines a Python user would otherwise write, on the same text, in one run:

- a pure-Python pipeline: a regular expression for words, str.lower, a
  stop-word set (the analyzer's own default stop words) and PyStemmer's
  Porter stemmer (a C extension);
- the same pipeline with NLTK's PorterStemmer (pure Python).

Each is measured over the corpus line by line, cut into documents of about
4 KiB (one call each, the way an indexer feeds pages or records), and as one
text. The
pipelines differ in detail (ICU's word rules against a regular expression,
possessives, NFKC), so the term counts are printed beside the figures rather
than compared.

The runs of the different pipelines alternate, round after round, and each is
timed in the CPU time of this thread: on a machine shared with other work,
rows measured one after the other meet different loads, and their ratios
swing. Each figure is the best of its rounds. PyStemmer keeps its default
cache of stems, but a new stemmer starts every run, as in a new process: a
cache kept from one run to the next would hold the whole corpus.

    .venv/bin/python -m pip install -r requirements-bench.txt
    .venv/bin/python bench/python_analysis.py                      # committed sample
    .venv/bin/python bench/python_analysis.py bench/corpus/english.txt
"""

from __future__ import annotations

import re
import sys
import time
from collections.abc import Callable, Iterable
from pathlib import Path

import _wordmill

HERE = Path(__file__).resolve().parent
WORD = re.compile(r"\w+", re.UNICODE)


def interleaved_best(
    rounds: int, works: dict[str, Callable[[], int]]
) -> dict[str, tuple[float, int]]:
    """The shortest thread CPU time of each work over `rounds` rounds, and the
    terms it produced; every round runs each work once, starting one further
    along the list each time."""
    best = {name: (float("inf"), 0) for name in works}
    names = list(works)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            start = time.thread_time()
            terms = works[name]()
            seconds = time.thread_time() - start
            if seconds < best[name][0]:
                best[name] = (seconds, terms)
    return best


WORDMILL_LINES = "wordmill analyze_terms, line by line"
WORDMILL_TEXT = "wordmill analyze_terms, one text"
WORDMILL_DOCS = "wordmill analyze_terms, 4 KiB documents"
PYSTEMMER_LINES = "regex + lower + stop set + PyStemmer, line by line"
PYSTEMMER_TEXT = "regex + lower + stop set + PyStemmer, one text"
PYSTEMMER_DOCS = "regex + lower + stop set + PyStemmer, 4 KiB documents"
DOCUMENT_CHARS = 4096
NLTK_LINES = "regex + lower + stop set + NLTK Porter, line by line"


def python_pipeline(
    stem: Callable[[str], str], stop_words: frozenset[str]
) -> Callable[[str], list[str]]:
    def analyze(text: str) -> list[str]:
        return [stem(word) for word in WORD.findall(text.lower()) if word not in stop_words]

    return analyze


def count_lines(analyze: Callable[[str], list[str]], lines: Iterable[str]) -> int:
    return sum(len(analyze(line)) for line in lines)


def documents(lines: list[str], size: int) -> list[str]:
    """Consecutive lines joined into documents of at least `size` characters
    (the last one may be shorter)."""
    out: list[str] = []
    current: list[str] = []
    length = 0
    for line in lines:
        current.append(line)
        length += len(line) + 1
        if length >= size:
            out.append("\n".join(current))
            current, length = [], 0
    if current:
        out.append("\n".join(current))
    return out


def main(argv: list[str]) -> int:
    path = Path(argv[1]) if len(argv) > 1 else HERE / "data" / "english_sample.txt"
    # The dictionary part of the corpus has a few bytes that are not UTF-8.
    text = path.read_text(encoding="utf-8", errors="replace")
    lines = text.splitlines()
    docs = documents(lines, DOCUMENT_CHARS)
    megabytes = len(text.encode()) / 1e6
    runs = 3 if megabytes > 5 else 7

    analyzer = _wordmill.EnglishAnalyzer()
    stop_words = frozenset(_wordmill.EnglishAnalyzer.default_stop_words())
    works: dict[str, Callable[[], int]] = {
        WORDMILL_LINES: lambda: count_lines(analyzer.analyze_terms, lines),
        WORDMILL_DOCS: lambda: count_lines(analyzer.analyze_terms, docs),
        WORDMILL_TEXT: lambda: len(analyzer.analyze_terms(text)),
    }
    try:
        import Stemmer  # PyStemmer

        def pystemmer() -> Callable[[str], list[str]]:
            return python_pipeline(Stemmer.Stemmer("porter").stemWord, stop_words)

        works[PYSTEMMER_LINES] = lambda: count_lines(pystemmer(), lines)
        works[PYSTEMMER_DOCS] = lambda: count_lines(pystemmer(), docs)
        works[PYSTEMMER_TEXT] = lambda: len(pystemmer()(text))
    except ImportError:
        print("PyStemmer is not installed: pip install -r requirements-bench.txt", file=sys.stderr)
    rows = interleaved_best(runs, works)
    try:
        from nltk.stem.porter import PorterStemmer

        nltk_pipeline = python_pipeline(PorterStemmer().stem, stop_words)
        rows.update(interleaved_best(1, {NLTK_LINES: lambda: count_lines(nltk_pipeline, lines)}))
    except ImportError:
        print("NLTK is not installed: pip install -r requirements-bench.txt", file=sys.stderr)

    print(
        f"$ python bench/python_analysis.py {path.relative_to(Path.cwd()) if path.is_relative_to(Path.cwd()) else path}"
    )
    print(
        f"corpus: {megabytes:.1f} MB, {len(lines)} lines, {len(docs)} documents; best of {runs} interleaved rounds, thread CPU time (NLTK: 1 run)"
    )
    print(f"{'pipeline':<55} {'MB/s':>8} {'terms/s':>12} {'terms':>10}")
    for name, (seconds, terms) in rows.items():
        print(f"{name:<55} {megabytes / seconds:>8.2f} {terms / seconds:>12,.0f} {terms:>10,}")
    if PYSTEMMER_LINES in rows:
        print()
        for label, ours, theirs, at_least in (
            ("line by line", WORDMILL_LINES, PYSTEMMER_LINES, 2.0),
            ("4 KiB documents", WORDMILL_DOCS, PYSTEMMER_DOCS, 5.0),
            ("one text", WORDMILL_TEXT, PYSTEMMER_TEXT, 3.0),
        ):
            ratio = rows[theirs][0] / rows[ours][0]
            verdict = "yes" if ratio >= at_least else "NO"
            print(
                f"analyze_terms over the PyStemmer pipeline, {label}: {ratio:.2f}x "
                f"(at least {at_least:.1f}: {verdict})"
            )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
