"""The default chain's speed from Python at two builds of the extension, side
by side: a worker process per build (each a directory holding a `_wordmill`
module, first on its module path), both loaded with the same texts, run one
round each in turn, which one goes first alternating. A round is one pass
over the texts, timed in the worker's thread CPU time; a figure is the median
of the rounds, the ratio the median of the rounds' own ratios, which a load
that changes between rounds disturbs least.

The texts are the corpus cut at line ends into documents of about 4 KiB
(`docs`) or its lines (`lines`). The modes: `list`, a loop of analyze_terms;
`batch`, analyze_terms_batch(threads=1); `arrow`,
analyze_terms_arrow(threads=1) on a pyarrow array made beforehand, the result
imported into pyarrow. MB/s counts the corpus's UTF-8 bytes. Two modes
joined by a comma run the first at OLD_DIR and the second at NEW_DIR (the
same directory twice compares the modes of one build, each in a process of
its own, as a program would use one of them).

    .venv/bin/python bench/python_builds.py OLD_DIR NEW_DIR list docs 12
    .venv/bin/python bench/python_builds.py OLD_DIR NEW_DIR arrow docs 12
    .venv/bin/python bench/python_builds.py DIR DIR list,batch docs 12
"""

from __future__ import annotations

import statistics
import subprocess
import sys

from bench_texts import HERE, default_corpus

WORKER = r"""
import sys, time
sys.path.insert(0, sys.argv[1])
sys.path.insert(1, sys.argv[2])
import _wordmill
from bench_texts import read_corpus
from python_analysis import documents

mode, texts_kind, corpus = sys.argv[3], sys.argv[4], sys.argv[5]
lines = read_corpus(corpus).splitlines()
texts = documents(lines, 4096) if texts_kind == "docs" else lines
megabytes = sum(len(t.encode()) for t in texts) / 1e6
analyzer = _wordmill.EnglishAnalyzer()
if mode == "arrow":
    import pyarrow as pa

    column = pa.array(texts)
print("ready", flush=True)
for _ in sys.stdin:
    start = time.thread_time()
    if mode == "list":
        for text in texts:
            analyzer.analyze_terms(text)
    elif mode == "batch":
        analyzer.analyze_terms_batch(texts, threads=1)
    else:
        pa.array(analyzer.analyze_terms_arrow(column, threads=1))
    print(megabytes / (time.thread_time() - start), flush=True)
"""


def main(argv: list[str]) -> int:
    modes = argv[3].split(",") if len(argv) == 6 else []
    if len(modes) == 1:
        modes *= 2
    if (
        len(modes) != 2
        or any(m not in ("list", "batch", "arrow") for m in modes)
        or argv[4] not in ("docs", "lines")
    ):
        print(__doc__, file=sys.stderr)
        return 2
    old, new, texts, rounds = argv[1], argv[2], argv[4], int(argv[5])
    workers = [
        subprocess.Popen(
            [sys.executable, "-c", WORKER, build, str(HERE), mode, texts, str(default_corpus())],
            stdin=subprocess.PIPE,
            stdout=subprocess.PIPE,
            text=True,
        )
        for build, mode in ((old, modes[0]), (new, modes[1]))
    ]
    for worker in workers:
        assert worker.stdin is not None and worker.stdout is not None
        if worker.stdout.readline().strip() != "ready":
            raise SystemExit("a worker failed to start")
    rows = []
    for round_ in range(rounds):
        speeds = [0.0, 0.0]
        for side in (0, 1) if round_ % 2 == 0 else (1, 0):
            worker = workers[side]
            assert worker.stdin is not None and worker.stdout is not None
            worker.stdin.write("go\n")
            worker.stdin.flush()
            speeds[side] = float(worker.stdout.readline())
        rows.append((speeds[0], speeds[1]))
        print(f"  old {speeds[0]:7.2f}  new {speeds[1]:7.2f}  new/old {speeds[1] / speeds[0]:.3f}")
    for worker in workers:
        assert worker.stdin is not None
        worker.stdin.close()
        worker.wait()
    print(
        f"{argv[3]} {texts}, MB/s: median old {statistics.median(o for o, _ in rows):.2f}"
        f"  median new {statistics.median(n for _, n in rows):.2f}"
        f"  median of new/old {statistics.median(n / o for o, n in rows):.3f}"
    )
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
