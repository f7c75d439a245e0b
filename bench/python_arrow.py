"""Terms per second from a column of texts: a Python loop of analyze_terms,
the list batch call and the Arrow call, each on 1 and 2 threads, on short
texts and on documents.

    .venv/bin/python bench/python_arrow.py [--corpus PATH] [--texts N] [--rounds R]

The short texts are the corpus cut at spaces into N texts (default a
million) of about 40 bytes, the corpus repeated as needed; the documents are
the corpus cut at line ends into texts of about 4 KiB. The corpus is
bench/corpus/english.txt (built by bench/make_corpus.sh) when there is one,
else bench/data/english_sample.txt. The Arrow call reads a pyarrow string
array made beforehand and its figure includes importing the result into
pyarrow; the list calls read a list of str. Every run's terms are checked
against the loop's; each figure is the best of R rounds, the runs taking
turns within each round.

On a machine shared with other work, two threads often get less than two
cores, and the wall-clock ratios understate what the calls would do alone.
So each run also reports the CPU time of the calling thread and of the
others, and the speed-up they would give on free cores if neither thread
ever waited for the other: the one-thread run's CPU time over the busier
thread's, an upper bound.
"""

from __future__ import annotations

import argparse
import pathlib
import shlex
import sys

import _wordmill
import pyarrow as pa
from bench_texts import Timing, default_corpus, read_corpus, short_texts, timed


def documents(corpus: str, size: int = 4096) -> list[str]:
    texts: list[str] = []
    current: list[str] = []
    length = 0
    for line in corpus.splitlines():
        current.append(line)
        length += len(line) + 1
        if length >= size:
            texts.append("\n".join(current))
            current, length = [], 0
    if current:
        texts.append("\n".join(current))
    return texts


def interleaved_best(rounds: int, runs: dict) -> dict[str, Timing]:
    """The fastest of `rounds` timings of each run. Every round runs each one
    once, starting one further along the list each time, so that a change in
    the machine's other load falls on all of them alike."""
    best: dict[str, Timing] = {}
    names = list(runs)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            timing = timed(runs[name])
            if name not in best or timing.wall < best[name].wall:
                best[name] = timing
    return best


def measure(name: str, texts: list[str], rounds: int) -> None:
    analyzer = _wordmill.EnglishAnalyzer()
    expected = [analyzer.analyze_terms(text) for text in texts]
    column = pa.array(texts, pa.string())
    for threads in (1, 2):
        if analyzer.analyze_terms_arrow(column, threads=threads).to_pylist() != expected:
            raise SystemExit(f"the Arrow call on {threads} threads gave other terms than the loop")
        if analyzer.analyze_terms_batch(texts, threads=threads) != expected:
            raise SystemExit(f"the batch call on {threads} threads gave other terms than the loop")
    terms = sum(map(len, expected))
    print(
        f"\n{name}: {len(texts)} texts, {sum(len(t.encode()) for t in texts)} bytes, {terms} terms;"
        f" best of {rounds} rounds"
    )
    del expected
    runs = {
        "python loop of analyze_terms": lambda: [analyzer.analyze_terms(t) for t in texts],
        "analyze_terms_batch, threads=1": lambda: analyzer.analyze_terms_batch(texts, threads=1),
        "analyze_terms_batch, threads=2": lambda: analyzer.analyze_terms_batch(texts, threads=2),
        "analyze_terms_arrow, threads=1": lambda: pa.array(
            analyzer.analyze_terms_arrow(column, threads=1)
        ),
        "analyze_terms_arrow, threads=2": lambda: pa.array(
            analyzer.analyze_terms_arrow(column, threads=2)
        ),
    }
    timings = interleaved_best(rounds, runs)
    for run, timing in timings.items():
        print(
            f"  {run:32s} {terms / timing.wall:12,.0f} terms/s {timing.wall:7.3f} s"
            f"  cpu: calling thread {timing.calling_thread:6.3f} s, others {timing.other_threads:6.3f} s"
        )
    loop = timings["python loop of analyze_terms"].wall
    for call in ("analyze_terms_arrow", "analyze_terms_batch"):
        one, two = timings[f"{call}, threads=1"], timings[f"{call}, threads=2"]
        # On free cores the two-thread run takes as long as its busier thread.
        free_cores = one.cpu / max(two.calling_thread, two.other_threads)
        print(
            f"  {call}: threads=2 / threads=1 {one.wall / two.wall:.2f} (on free cores at most"
            f" {free_cores:.2f}); threads=1 / python loop {loop / one.wall:.2f}"
        )


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--corpus", type=pathlib.Path, default=default_corpus())
    parser.add_argument(
        "--texts", type=int, default=1_000_000, help="short texts (default 1000000)"
    )
    parser.add_argument("--rounds", type=int, default=3, help="rounds per figure (default 3)")
    arguments = parser.parse_args()

    print("command:", shlex.join([sys.executable, *sys.argv]))
    # The built corpus holds a few bytes that are not UTF-8.
    corpus = read_corpus(arguments.corpus)
    measure("short texts of about 40 bytes", short_texts(corpus, arguments.texts), arguments.rounds)
    measure("documents of about 4 KiB", documents(corpus), arguments.rounds)
    return 0


if __name__ == "__main__":
    sys.exit(main())
