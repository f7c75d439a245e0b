"""analyze_terms from Python on the mixed-script text of bench/mixed_scripts.py,
cut at line ends into documents of about 4 KiB, one call each: the default
chain and the chain with ascii_folding on, then the default chain on each
kind of paragraph alone (told by the first letter of Chinese, Greek,
Cyrillic or fullwidth forms it holds; Latin otherwise), in MB/s of this
thread's CPU time.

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
# Paragraphs by the first letter they hold of one of these scripts; the
# others are the Latin ones (English, German, Spanish, French with IPA).
KINDS = {
    "Chinese": [(0x4E00, 0xA000)],
    "Greek": [(0x0370, 0x0400), (0x1F00, 0x2000)],
    "Russian": [(0x0400, 0x0530)],
    "fullwidth": [(0xFF00, 0xFFF0)],
}


def kind_of(paragraph: str) -> str:
    for c in paragraph:
        code = ord(c)
        if code < 0x370:
            continue
        for kind, ranges in KINDS.items():
            if any(low <= code < high for low, high in ranges):
                return kind
    return "Latin"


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


def run_names() -> list[str]:
    return [*CONFIGURATIONS, *(f"chain, {kind}" for kind in ["Latin", *KINDS])]


def runs() -> dict[str, tuple[dict, list[str]]]:
    """Each figure's analyzer options and documents: both configurations on
    the whole text, then the default chain on each kind of paragraph alone."""
    text = TEXT.read_text("utf-8")
    result = {name: (options, documents(text)) for name, options in CONFIGURATIONS.items()}
    by_kind: dict[str, list[str]] = {}
    for paragraph in text.splitlines():
        by_kind.setdefault(kind_of(paragraph), []).append(paragraph)
    for kind in ["Latin", *KINDS]:
        result[f"chain, {kind}"] = ({}, documents("\n".join(by_kind.get(kind, []))))
    return result


def worker() -> None:
    """One figure per run, MB/s, on one line."""
    import wordmill

    figures = []
    for options, docs in runs().values():
        analyzer = wordmill.EnglishAnalyzer(**options)
        size = sum(len(d.encode()) for d in docs)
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
    names = run_names()
    sides = {"new": None} if args.old is None else {"old": args.old, "new": None}
    rows: dict[str, list[list[float]]] = {side: [] for side in sides}
    for round_number in range(args.rounds):
        order = list(sides) if round_number % 2 == 0 else list(reversed(sides))
        for side in order:
            rows[side].append(run_worker(sides[side]))
        figures = "  ".join(
            f"{side} " + " ".join(f"{v:.2f}" for v in rows[side][-1]) for side in sides
        )
        print(f"round {round_number + 1}: {figures}")
    print(f"MB/s, 4 KiB documents, medians of {args.rounds} rounds:")
    header = "  ".join(f"{side:>7}" for side in sides)
    print(f"  {'':24}{header}" + ("  new/old" if args.old else ""))
    for k, name in enumerate(names):
        medians = "  ".join(
            f"{statistics.median(row[k] for row in rows[side]):7.2f}" for side in sides
        )
        line = f"  {name:24}{medians}"
        if args.old is not None:
            ratios = [n[k] / o[k] for o, n in zip(rows["old"], rows["new"])]
            line += f"  {statistics.median(ratios):7.3f}"
        print(line)
    for side in sides:
        fold_ratio = statistics.median(row[1] / row[0] for row in rows[side])
        print(f"  {side}: fold over chain {fold_ratio:.3f}")


if __name__ == "__main__":
    main()
