"""What one call on a short text costs, by the ways a program reaches it:
`a.analyze_terms(text)` and `e.extract(text)` as written in a loop, the
bound method fetched once (as a `map` or a worker is given it), and the
analyzer called as a function (`a(text)`, as scikit-learn calls it).

The extension's public methods are method descriptors of its own, which
pickle under cloudpickle and dill; this prints what a call costs through
them, so that a build from before them (or any other build) can be run the
same way and compared:

    .venv/bin/python bench/method_calls.py
    PYTHONPATH=/path/to/other/build .venv/bin/python bench/method_calls.py

A figure is the least of several runs, in nanoseconds per call.
"""

from __future__ import annotations

import timeit

import wordmill

TEXTS = {
    "1 word": "dog",
    "3 words": "The dog's bowl",
    "14 words": "The lighthouse keeper's logbooks were found by the running children near the door.",
}
CALLS = 200_000
REPEATS = 9


def per_call(statement: str, names: dict[str, object]) -> float:
    best = min(timeit.repeat(statement, globals=names, number=CALLS, repeat=REPEATS))
    return best / CALLS * 1e9


def main() -> None:
    analyzer = wordmill.EnglishAnalyzer()
    extractor = wordmill.TermExtractor(analyzer)
    ways = [
        ("a.analyze_terms(text)", "a.analyze_terms(text)"),
        ("bound = a.analyze_terms; bound(text)", "bound(text)"),
        ("e.extract(text)", "e.extract(text)"),
    ]
    if callable(analyzer):
        ways.append(("a(text)", "a(text)"))
    print(f"wordmill from {wordmill.__file__}")
    print(f"{'call':40s}" + "".join(f"{name:>12s}" for name in TEXTS) + "   ns per call")
    for shown, statement in ways:
        figures = []
        for text in TEXTS.values():
            names = {"a": analyzer, "e": extractor, "bound": analyzer.analyze_terms, "text": text}
            figures.append(per_call(statement, names))
        print(f"{shown:40s}" + "".join(f"{figure:12.1f}" for figure in figures))


if __name__ == "__main__":
    main()
