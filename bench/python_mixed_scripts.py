"""analyze_terms from Python on the mixed-script text of bench/mixed_scripts.py,
cut at line ends into documents of about 4 KiB, one call each: the default
chain and the chain with ascii_folding on, in MB/s of this thread's CPU time.

    .venv/bin/python bench/python_mixed_scripts.py [--rounds R] [--old DIR]

With --old, DIR holds another build of the extension (`pip install --target
DIR` of an older commit): each round runs one worker process of each build,
which one goes first alternating, so that a change in the machine's load
falls on both alike, and the medians of the rounds and of their ratios are
printed. Each worker reports the best of three passes per configuration. The
text is bench/corpus/mixed_scripts.txt, made when missing.
"""

from __future__ import annotations

import argparse
import os
import statistics
import subprocess
import sys
import time

from bench_texts import HERE

TEXT = HERE / "corpus" / "mixed_scripts.txt"
CONFIGURATIONS = {"chain": {}, "fold": {"ascii_folding": True}}


def documents(text: str, size: int = 4096) -> list[str]:
    docs: list[str] = []
    current: list[str] = []
    length = 0
    for line in text.splitlines():
        current.append(line)
        length += len(line.encode()) + 1
        if length >= size:
            docs.append("\n".join(current))
            current, length = [], 0
    if current:
        docs.append("\n".join(current))
    return docs


def worker() -> None:
    """One figure per configuration, MB/s, on one line."""
    import wordmill

    docs = documents(TEXT.read_text("utf-8"))
    size = sum(len(d.encode()) for d in docs)
    figures = []
    for options in CONFIGURATIONS.values():
        analyzer = wordmill.EnglishAnalyzer(**options)
        best = float("inf")
        for _ in range(3):
            start = time.thread_time()
            for doc in docs:
                analyzer.analyze_terms(doc)
            best = min(best, time.thread_time() - start)
        figures.append(size / best / 1e6)
    print(" ".join(f"{figure:.2f}" for figure in figures))


def run_worker(path: str | None) -> list[float]:
    env = dict(os.environ)
    if path is not None:
        env["PYTHONPATH"] = path
    out = subprocess.run(
        [sys.executable, __file__, "--worker"], env=env, check=True, capture_output=True, text=True
    ).stdout
    return [float(x) for x in out.split()]


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=6)
    parser.add_argument("--old", help="a directory holding another build of _wordmill")
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker()
        return
    if not TEXT.exists():
        subprocess.run([sys.executable, str(HERE / "mixed_scripts.py")], check=True)
    names = list(CONFIGURATIONS)
    sides = {"new": None} if args.old is None else {"old": args.old, "new": None}
    rows: dict[str, list[list[float]]] = {side: [] for side in sides}
    for round_number in range(args.rounds):
        order = list(sides) if round_number % 2 == 0 else list(reversed(sides))
        for side in order:
            rows[side].append(run_worker(sides[side]))
        print(
            f"round {round_number + 1}: "
            + "  ".join(
                f"{side} " + " ".join(f"{n} {v:.2f}" for n, v in zip(names, rows[side][-1]))
                for side in sides
            )
        )
    print(f"MB/s, 4 KiB documents, medians of {args.rounds} rounds:")
    for side in sides:
        medians = [statistics.median(row[k] for row in rows[side]) for k in range(len(names))]
        text = "  ".join(f"{n} {m:.2f}" for n, m in zip(names, medians))
        fold_ratio = statistics.median(row[1] / row[0] for row in rows[side])
        print(f"  {side}: {text}  fold/chain {fold_ratio:.3f}")
    if args.old is not None:
        for k, name in enumerate(names):
            ratios = [n[k] / o[k] for o, n in zip(rows["old"], rows["new"])]
            print(f"  {name}: median of new/old {statistics.median(ratios):.3f}")


if __name__ == "__main__":
    main()
