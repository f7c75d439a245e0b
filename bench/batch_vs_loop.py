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
    # two builds (each directory holding a _wordmill module), a round each in turn:
    python3 bench/batch_vs_loop.py --no-gc --rounds 8 --compare OLD_DIR NEW_DIR
"""

from __future__ import annotations

import argparse
import gc
import json
import os
import statistics
import subprocess
import sys
import time
from collections.abc import Callable

from bench_texts import HERE, default_corpus, read_corpus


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
) -> float:
    a = statistics.median(r[0] for r in rows)
    b = statistics.median(r[1] for r in rows)
    ratio = statistics.median(r[0] / r[1] for r in rows)
    print(
        f"{name}: {labels[0]} {megabytes / a:6.1f} MB/s, {labels[1]} {megabytes / b:6.1f} MB/s,"
        f" {labels[0]} time / {labels[1]} time {ratio:.3f}"
    )
    return ratio


def measure(args: argparse.Namespace) -> dict[str, float]:
    """Each figure's ratio, the median of its rounds, printing each figure."""
    import _wordmill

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
    ratios = {}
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
        label = f"{name} ({len(texts)} texts, {mean:.0f} B)"
        ratios[f"{name}: loop time / batch time"] = report(
            label, megabytes, rows, ("loop", "batch")
        )
        rows = paired(
            args.rounds,
            lambda texts=texts: plain.analyze_terms_batch(texts, threads=1),
            lambda texts=texts: parts.analyze_terms_batch(texts, threads=1),
        )
        ratios[f"{name}: parts off time / parts on time"] = report(
            f"{name}, batch", megabytes, rows, ("parts off", "parts on")
        )
    return ratios


def compare(args: argparse.Namespace) -> None:
    """This script's figures for two builds of the extension, a round of each
    in turn (which one goes first alternating), each in a process of its own
    with the build's directory first on the module path."""
    rounds = args.rounds
    runs: dict[str, list[dict[str, float]]] = {"old": [], "new": []}
    for round_ in range(rounds):
        sides = ("old", "new") if round_ % 2 == 0 else ("new", "old")
        for side in sides:
            path = args.compare[0] if side == "old" else args.compare[1]
            command = [
                sys.executable,
                __file__,
                args.corpus,
                "--rounds",
                "1",
                "--mib",
                str(args.mib),
            ]
            if args.no_gc:
                command.append("--no-gc")
            environment = dict(os.environ, PYTHONPATH=os.pathsep.join([path, str(HERE)]))
            done = subprocess.run(
                [*command, "--json"], env=environment, capture_output=True, text=True, check=True
            )
            runs[side].append(json.loads(done.stdout.splitlines()[-1]))
    print(f"{rounds} rounds, old {args.compare[0]}, new {args.compare[1]}")
    for key in runs["old"][0]:
        old = statistics.median(r[key] for r in runs["old"])
        new = statistics.median(r[key] for r in runs["new"])
        print(f"  {key}: old {old:.3f}  new {new:.3f}")


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("corpus", nargs="?", default=str(default_corpus()))
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument(
        "--mib", type=float, default=64.0, help="how much of the corpus (from its start)"
    )
    parser.add_argument(
        "--no-gc", action="store_true", help="with the cyclic collector off, as timeit runs"
    )
    parser.add_argument(
        "--compare",
        nargs=2,
        metavar=("OLD", "NEW"),
        help="directories holding two builds of _wordmill, run in alternating rounds",
    )
    parser.add_argument("--json", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.compare:
        compare(args)
        return
    ratios = measure(args)
    if args.json:
        print(json.dumps(ratios))


if __name__ == "__main__":
    main()
