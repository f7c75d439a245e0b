"""Two ratios that should not fall below 1 (the first) and 0.9 (the second),
on short texts (the corpus's lines, empty ones too) and on long ones (the corpus
cut at line ends into documents of about 4 KiB):

- `analyze_terms_batch(texts, threads=1)` against a Python loop of
  `analyze_terms` over the same texts, both with the default analyzer: the
  loop's time over the batch's, so above 1 is the batch being faster;
- `analyze_terms_batch(texts, threads=1)` with `split_word_parts` on against
  it off: the time off over the time on, the speed kept with parts on.

Each pair runs in alternating rounds (which one goes first flipping every
round), each run timed in the CPU time of this thread. A figure is the
median of its rounds; the ratio is the median of the rounds' own ratios,
which a load that changes between rounds disturbs least. The batch and the
loop must give the same terms, which is checked once.

    .venv/bin/python bench/batch_vs_loop.py                        # the corpus
    .venv/bin/python bench/batch_vs_loop.py --rounds 15 --mib 8 PATH
"""

from __future__ import annotations

import argparse
import gc
import statistics
import time
from collections.abc import Callable

import _wordmill
from bench_texts import default_corpus, read_corpus


def documents(lines: list[str], size: int) -> list[str]:
    """The lines joined back into texts of at least `size` bytes each (the
    last perhaps shorter)."""
    texts: list[str] = []
    current: list[str] = []
    length = 0
    for line in lines:
        current.append(line)
        length += len(line.encode()) + 1
        if length >= size:
            texts.append("\n".join(current))
            current, length = [], 0
    if current:
        texts.append("\n".join(current))
    return texts


def paired(
    rounds: int, first: Callable[[], object], second: Callable[[], object]
) -> list[tuple[float, float]]:
    """(first's seconds, second's seconds) of each round, in the thread's CPU time."""
    results = []
    for round_ in range(rounds):
        times = {}
        order = (first, second) if round_ % 2 == 0 else (second, first)
        for run in order:
            start = time.thread_time()
            made = run()
            times[run] = time.thread_time() - start
            del made  # freed outside the timing
        results.append((times[first], times[second]))
    return results


def report(
    name: str, megabytes: float, rows: list[tuple[float, float]], labels: tuple[str, str]
) -> None:
    a = statistics.median(r[0] for r in rows)
    b = statistics.median(r[1] for r in rows)
    ratio = statistics.median(r[0] / r[1] for r in rows)
    print(
        f"{name}: {labels[0]} {megabytes / a:6.1f} MB/s, {labels[1]} {megabytes / b:6.1f} MB/s,"
        f" {labels[0]} time / {labels[1]} time {ratio:.3f}"
    )


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", default=str(default_corpus()))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument(
        "--mib", type=float, default=8.0, help="how much of the corpus (from its start)"
    )
    parser.add_argument(
        "--no-gc", action="store_true", help="with the cyclic collector off, as timeit runs"
    )
    args = parser.parse_args()
    text = read_corpus(args.corpus)[: int(args.mib * 1024 * 1024)]
    lines = text.splitlines()
    sets = {"short": lines, "4 KiB": documents(lines, 4096)}
    if args.no_gc:
        gc.disable()
    plain = _wordmill.EnglishAnalyzer()
    options = _wordmill.EnglishAnalyzerOptions()
    options.split_word_parts = True
    parts = _wordmill.EnglishAnalyzer(options)
    print(f"{_wordmill.__file__}; {args.rounds} rounds; collector {'off' if args.no_gc else 'on'}")
    for name, texts in sets.items():
        megabytes = sum(len(t.encode()) for t in texts) / 1e6
        assert plain.analyze_terms_batch(texts, threads=1) == [
            plain.analyze_terms(t) for t in texts
        ]
        mean = megabytes * 1e6 / len(texts)
        rows = paired(
            args.rounds,
            lambda texts=texts: [plain.analyze_terms(t) for t in texts],
            lambda texts=texts: plain.analyze_terms_batch(texts, threads=1),
        )
        report(f"{name} ({len(texts)} texts, {mean:.0f} B)", megabytes, rows, ("loop", "batch"))
        rows = paired(
            args.rounds,
            lambda texts=texts: plain.analyze_terms_batch(texts, threads=1),
            lambda texts=texts: parts.analyze_terms_batch(texts, threads=1),
        )
        report(f"{name}, batch", megabytes, rows, ("parts off", "parts on"))


if __name__ == "__main__":
    main()
