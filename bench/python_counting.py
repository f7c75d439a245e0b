"""Term counting speed: EnglishAnalyzer.count_terms_batch on 1 and 2
threads over short texts, beside collections.Counter over the batch call's
lists.

    .venv/bin/python bench/python_counting.py [--corpus PATH] [--texts N] [--rounds R]

The texts are the corpus cut at spaces into N texts (default 500,000) of
about 40 bytes, as bench/python_arrow.py cuts them (helpers copied from it,
so that this one needs no pyarrow). Every call's counts are
checked against the Counter's; each figure is the best and the median of R
rounds, the runs taking turns within each round.

On a machine shared with other work two threads often get less than two
cores, so each run also reports the CPU time of the calling thread and of
the others, and the speed-up two free cores would give if neither thread
waited for the other: the one-thread run's CPU time over the busier
thread's, an upper bound.
"""

from __future__ import annotations

import argparse
import collections
import itertools
import statistics

import _wordmill
from bench_texts import Timing, default_corpus, read_corpus, short_texts, timed


def interleaved(rounds: int, runs: dict) -> dict[str, list[Timing]]:
    """`rounds` timings of each run. Every round runs each one once,
    starting one further along the list each time, so that a change in the
    machine's other load falls on all of them alike."""
    timings: dict[str, list[Timing]] = {name: [] for name in runs}
    names = list(runs)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            timings[name].append(timed(runs[name]))
    return timings


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--corpus", default=str(default_corpus()))
    parser.add_argument("--texts", type=int, default=500_000)
    parser.add_argument("--rounds", type=int, default=7)
    args = parser.parse_args()

    texts = short_texts(read_corpus(args.corpus), args.texts)
    analyzer = _wordmill.EnglishAnalyzer()
    expected = collections.Counter(
        itertools.chain.from_iterable(analyzer.analyze_terms_batch(texts))
    )
    for threads in (1, 2):
        if analyzer.count_terms_batch(texts, threads=threads) != expected:
            raise SystemExit(f"count_terms_batch on {threads} threads gave other counts")
    terms = sum(expected.values())
    print(
        f"{len(texts)} texts, {sum(len(t.encode()) for t in texts)} bytes, {terms} terms, "
        f"{len(expected)} distinct; best and median of {args.rounds} rounds"
    )
    runs = {
        "Counter over analyze_terms_batch, threads=1": lambda: collections.Counter(
            itertools.chain.from_iterable(analyzer.analyze_terms_batch(texts, threads=1))
        ),
        "count_terms_batch, threads=1": lambda: analyzer.count_terms_batch(texts, threads=1),
        "count_terms_batch, threads=2": lambda: analyzer.count_terms_batch(texts, threads=2),
    }
    timings = interleaved(args.rounds, runs)
    best: dict[str, Timing] = {}
    median: dict[str, float] = {}
    for run, measured in timings.items():
        best[run] = min(measured, key=lambda timing: timing.wall)
        median[run] = statistics.median(timing.wall for timing in measured)
        timing = best[run]
        print(
            f"  {run:44s} {terms / timing.wall:12,.0f} terms/s best {timing.wall:6.3f} s,"
            f" median {median[run]:6.3f} s  cpu: calling thread {timing.calling_thread:6.3f} s,"
            f" others {timing.other_threads:6.3f} s"
        )
    one, two = best["count_terms_batch, threads=1"], best["count_terms_batch, threads=2"]
    # On free cores the two-thread run takes as long as its busier thread.
    free_cores = one.cpu / max(two.calling_thread, two.other_threads)
    median_ratio = median["count_terms_batch, threads=1"] / median["count_terms_batch, threads=2"]
    counter = best["Counter over analyze_terms_batch, threads=1"].wall
    print(
        f"  count_terms_batch: threads=2 / threads=1 best {one.wall / two.wall:.2f}, median"
        f" {median_ratio:.2f} (on free cores at most {free_cores:.2f});"
        f" threads=1 / Counter {counter / one.wall:.2f}"
    )


if __name__ == "__main__":
    main()
