"""Terms per second through Python: a loop of analyze_terms, the batch call on
1 and 2 threads, two Python threads each running a batch call, and a Dask
cluster of two worker processes.

    .venv/bin/python bench/python_scaling.py [--repeat N] [--rounds R] [--no-dask]

The corpus is the lines of bench/data/english_sample.txt, repeated N times.
Each figure is the best of R rounds; the Dask figure excludes starting the
cluster but includes pickling the analyzer and the texts to the workers.
Every run's terms are checked against the loop's before its figure counts.
"""

from __future__ import annotations

import argparse
import concurrent.futures
import os
import pathlib
import pickle
import shlex
import sys
import time

import _wordmill

HERE = pathlib.Path(__file__).resolve().parent


def corpus(repeat: int) -> list[str]:
    lines = (HERE / "data" / "english_sample.txt").read_text("utf-8").splitlines()
    return [line for line in lines if line.strip()] * repeat


# CPU seconds of this process per wall second in the last best round: about
# the number of cores a run kept busy (on a machine with other load, the
# wall-clock figures alone hide whether a run used more than one core).
last_parallelism = 0.0


def best_of(rounds: int, run, expected: list[list[str]] | None) -> float:
    global last_parallelism
    best = float("inf")
    for _ in range(rounds):
        start, cpu_start = time.perf_counter(), time.process_time()
        result = run()
        elapsed = time.perf_counter() - start
        cpu = time.process_time() - cpu_start
        if expected is not None and result != expected:
            raise SystemExit("a run gave terms that differ from the loop's")
        if elapsed < best:
            best, last_parallelism = elapsed, cpu / elapsed
    return best


def interleaved_best(rounds: int, runs: dict, expected) -> dict[str, tuple[float, float]]:
    """The best wall time of each run over `rounds` rounds, with its CPU/wall
    ratio. Every round runs each one once, starting one further along the
    list each time, so that a change in the machine's other load falls on
    all of them alike instead of on whichever ran during it."""
    best: dict[str, tuple[float, float]] = {name: (float("inf"), 0.0) for name in runs}
    names = list(runs)
    for round_number in range(rounds):
        shift = round_number % len(names)
        for name in names[shift:] + names[:shift]:
            seconds = best_of(1, runs[name], expected)
            if seconds < best[name][0]:
                best[name] = (seconds, last_parallelism)
    return best


def analyze_partition(part, analyzer):
    return analyzer.analyze_terms_batch(list(part), threads=1)


def analyze_partition_pickled(part, analyzer):
    # One bytes object per partition: distributed serializes a list of lists
    # element by element, which costs more than the analysis itself.
    return [pickle.dumps(analyzer.analyze_terms_batch(list(part), threads=1))]


def dask_runs(analyzer, texts: list[str], rounds: int, expected) -> dict[str, float]:
    import dask.bag
    from dask.distributed import Client, LocalCluster

    with (
        LocalCluster(
            n_workers=2,
            threads_per_worker=1,
            processes=True,
            host="127.0.0.1",
            dashboard_address=None,
        ) as cluster,
        Client(cluster) as client,
    ):
        partitions = dask.bag.from_sequence(texts, npartitions=16)
        plain = partitions.map_partitions(analyze_partition, analyzer)
        pickled = partitions.map_partitions(analyze_partition_pickled, analyzer)
        client.compute(plain).result()  # warm up: workers import the module

        def run_pickled() -> list[list[str]]:
            return [
                terms for blob in client.compute(pickled).result() for terms in pickle.loads(blob)
            ]

        return {
            "dask bag, 2 worker processes, 16 partitions": best_of(
                rounds, lambda: client.compute(plain).result(), expected
            ),
            "  the same, results pickled per partition": best_of(rounds, run_pickled, expected),
        }


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--repeat", type=int, default=4, help="copies of the sample (default 4)")
    parser.add_argument("--rounds", type=int, default=7, help="rounds per figure (default 7)")
    parser.add_argument("--no-dask", action="store_true", help="skip the Dask run")
    arguments = parser.parse_args()

    print("command:", shlex.join([sys.executable, *sys.argv]))
    texts = corpus(arguments.repeat)
    analyzer = _wordmill.EnglishAnalyzer()
    expected = [analyzer.analyze_terms(text) for text in texts]
    terms = sum(map(len, expected))
    print(
        f"corpus: {len(texts)} lines, {sum(len(t.encode()) for t in texts)} bytes, {terms} terms;"
        f" cores available: {len(os.sched_getaffinity(0))}; best of {arguments.rounds} rounds"
    )

    half = len(texts) // 2

    def two_python_threads() -> list[list[str]]:
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            first, second = pool.map(
                lambda part: analyzer.analyze_terms_batch(part, threads=1),
                [texts[:half], texts[half:]],
            )
        return first + second

    runs = {
        "python loop of analyze_terms": lambda: [analyzer.analyze_terms(t) for t in texts],
        "analyze_terms_batch, threads=1": lambda: analyzer.analyze_terms_batch(texts, threads=1),
        "analyze_terms_batch, threads=2": lambda: analyzer.analyze_terms_batch(texts, threads=2),
        "2 ThreadPoolExecutor threads, batch threads=1": two_python_threads,
    }
    figures: dict[str, float] = {}
    for name, (seconds, parallelism) in interleaved_best(arguments.rounds, runs, expected).items():
        figures[name] = terms / seconds
        print(f"{name:48s} {figures[name]:12,.0f} terms/s  cpu/wall {parallelism:.2f}")
    if not arguments.no_dask:
        for name, seconds in dask_runs(analyzer, texts, arguments.rounds, expected).items():
            figures[name] = terms / seconds
            print(f"{name:48s} {figures[name]:12,.0f} terms/s")

    one = figures["analyze_terms_batch, threads=1"]
    print(f"batch threads=2 / threads=1: {figures['analyze_terms_batch, threads=2'] / one:.2f}")
    print(f"batch threads=1 / python loop: {one / figures['python loop of analyze_terms']:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
