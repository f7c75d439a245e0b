"""The cost of the `wordmill` package's classes over the `_wordmill` classes
beneath them, on the per-text calls, line by line over a corpus:

- `EnglishAnalyzer.analyze_terms` and `TermExtractor.extract`, which the
  package's subclasses inherit as the extension's own functions: the package
  should cost nothing here;
- the same `analyze_terms` reached through a `functools.partial` that
  carries a docstring, the cheapest way to give an inherited function a
  docstring of its own, and so the cost the package does not pay for one;
- `QueryAnalyzer.analyze`, which returns the package's immutable records
  built from the extension's, for comparison: that conversion is a real
  cost, paid per query.

Each pair runs in alternating rounds (the order flipping every round), each
run timed in the CPU time of this thread. A figure is the median of its
rounds; the ratio is the median of the rounds' own ratios, package over
extension, which a load that changes between rounds disturbs least. Both
sides must give the same number of terms, which is checked.

    .venv/bin/python bench/python_package.py                      # committed sample
    .venv/bin/python bench/python_package.py bench/corpus/english.txt
"""

from __future__ import annotations

import functools
import statistics
import sys
import time
from collections.abc import Callable
from pathlib import Path

import _wordmill
import _wordmill.query
import wordmill
import wordmill.query

HERE = Path(__file__).resolve().parent
# pybind11 binds its functions as methods through this C-level descriptor
# (the extension keeps it for special methods, and puts its public methods
# back as descriptors of its own that pickle).
InstanceMethod = type(_wordmill.EnglishAnalyzer.__dict__["__getstate__"])


def documented(function: Callable[..., object], doc: str) -> object:
    forward = functools.partial(function)
    forward.__doc__ = doc
    return InstanceMethod(forward)


class Documented(_wordmill.EnglishAnalyzer):
    __slots__ = ()
    analyze_terms = documented(
        _wordmill.EnglishAnalyzer.analyze_terms, "The terms of analyze(text), in order."
    )


ROUNDS = 15
# Queries are the first words of lines: short texts, as typed into a search box.
QUERY_WORDS = 4


def alternating(
    rounds: int, native: Callable[[], int], package: Callable[[], int]
) -> tuple[list[float], list[float]]:
    """Thread CPU seconds of each round of both works, run in turn with the
    first one alternating; both must give the same count."""
    native_times: list[float] = []
    package_times: list[float] = []
    for round_number in range(rounds):
        pair = [(native, native_times), (package, package_times)]
        if round_number % 2:
            pair.reverse()
        counts = []
        for work, times in pair:
            start = time.thread_time()
            counts.append(work())
            times.append(time.thread_time() - start)
        if counts[0] != counts[1]:
            raise AssertionError(f"the two sides differ: {counts[0]} against {counts[1]} terms")
    return native_times, package_times


def row(label: str, units: int, unit: str, times: tuple[list[float], list[float]]) -> None:
    native, package = times
    native_rate = units / statistics.median(native)
    package_rate = units / statistics.median(package)
    ratio = statistics.median(p / n for n, p in zip(native, package))
    print(f"{label:<34} {native_rate:>14,.0f} {package_rate:>14,.0f} {ratio:>8.3f}   {unit}")


def main(argv: list[str]) -> int:
    path = Path(argv[1]) if len(argv) > 1 else HERE / "data" / "english_sample.txt"
    # The dictionary part of the corpus has a few bytes that are not UTF-8.
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    queries = [" ".join(line.split()[:QUERY_WORDS]) for line in lines if line.strip()]
    rules = _wordmill.query.RewriteLoader().parse(
        "tv -> television; car => automobile; the cat ~> feline"
    )

    native_analyzer = _wordmill.EnglishAnalyzer()
    package_analyzer = wordmill.EnglishAnalyzer()
    native_extractor = _wordmill.TermExtractor(native_analyzer)
    package_extractor = wordmill.TermExtractor(package_analyzer)
    native_queries = _wordmill.query.QueryAnalyzer(
        native_analyzer, _wordmill.query.QueryAnalysisOptions(rules)
    )
    package_queries = wordmill.query.QueryAnalyzer(package_analyzer, rules=rules)

    def terms(analyze: Callable[[str], list[str]]) -> Callable[[], int]:
        return lambda: sum(len(analyze(line)) for line in lines)

    def clauses(
        analyzer: _wordmill.query.QueryAnalyzer | wordmill.query.QueryAnalyzer,
    ) -> Callable[[], int]:
        return lambda: sum(len(analyzer.analyze(query).clauses) for query in queries)

    print(
        f"$ python bench/python_package.py {path.relative_to(Path.cwd()) if path.is_relative_to(Path.cwd()) else path}"
    )
    print(
        f"{len(lines)} lines, {len(queries)} queries; {ROUNDS} alternating rounds, median, thread CPU time"
    )
    print(f"{'call, line by line':<34} {'_wordmill /s':>14} {'wordmill /s':>14} {'ratio':>8}")
    row(
        "EnglishAnalyzer.analyze_terms",
        len(lines),
        "lines",
        alternating(
            ROUNDS,
            terms(native_analyzer.analyze_terms),
            terms(package_analyzer.analyze_terms),
        ),
    )
    row(
        "analyze_terms through a partial",
        len(lines),
        "lines",
        alternating(
            ROUNDS,
            terms(native_analyzer.analyze_terms),
            terms(Documented().analyze_terms),
        ),
    )
    row(
        "TermExtractor.extract",
        len(lines),
        "lines",
        alternating(ROUNDS, terms(native_extractor.extract), terms(package_extractor.extract)),
    )
    row(
        "QueryAnalyzer.analyze (records)",
        len(queries),
        "queries",
        alternating(ROUNDS, clauses(native_queries), clauses(package_queries)),
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
